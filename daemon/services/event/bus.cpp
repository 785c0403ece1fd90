// SPDX-License-Identifier: LGPL-2.1-or-later
#include "bus.h"

#include <future>
#include <thread>

#include <gio/gio.h>

#include "dbus_peers.h"

namespace event::bus {
namespace {

namespace peer = kiv::peers::event_system;

// How long a call to the camera's event system may take.
constexpr int call_timeout_ms = 5000;

// Links the event service to the camera's event system over D-Bus. A detached thread runs serve(),
// which opens the connection, receives Event signals and sweeps the subscriptions once a second.
// Other threads call started(), which sets this pointer, and then use call() for blocking requests
// on the same connection. Signals and fetched properties are both decoded by read_event() and
// handed to deliver(), which therefore runs on the bus thread as well as on callers' threads.
GDBusConnection *connection = nullptr; // set once by started(), then only read

// Consumes the iterator but leaves freeing it to the caller. The "&s" strings are lent by the
// variant and must not be freed.
items read_items(GVariantIter *iter) {
  items out;
  const gchar *name = nullptr;
  const gchar *value = nullptr;
  while (g_variant_iter_next(iter, "(&s&s)", &name, &value))
    out.emplace_back(name, value);
  return out;
}

message_ptr read_event(GVariant *event) {
  const gchar *topic = nullptr;
  const gchar *operation = nullptr;
  gint64 utc = 0;
  g_autoptr(GVariantIter) source = nullptr;
  g_autoptr(GVariantIter) data = nullptr;
  // The variant must have exactly this type. on_event() checks it for signals, and for
  // initialize() the reply type given to call() ensures it. The "x" writes 64 bits, so utc has to
  // be a gint64.
  g_variant_get(event, "(&s&sxa(ss)a(ss))", &topic, &operation, &utc, &source, &data);
  return make_message(topic, operation, utc, read_items(source), read_items(data));
}

void on_event(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
              gpointer) {
  // The signal match does not cover the argument types, so a signal of another shape is dropped
  // before it is unpacked.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssxa(ss)a(ss))")))
    return;
  deliver(read_event(parameters));
}

gboolean on_sweep(gpointer) {
  sweep(time(nullptr));
  return G_SOURCE_CONTINUE;
}

// The thread's body: connects, subscribes and serves its context for the
// daemon's lifetime; the connection (nullptr: none) goes to ready.
void serve(GMainContext *context, std::promise<GDBusConnection *> ready) {
  // Must precede the signal subscription: GDBus calls on_event() in the context that is the
  // thread's default at that moment.
  g_main_context_push_thread_default(context);
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  GDBusConnection *c = nullptr;
  if (address != nullptr)
    c = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  if (c == nullptr) {
    g_warning("the event service cannot reach the bus: %s", error != nullptr ? error->message : "no address");
    // Releases started(), which is blocked on the future; a promise dropped without a value would
    // make its get() throw.
    ready.set_value(nullptr);
    return;
  }
  g_dbus_connection_signal_subscribe(c, peer::bus_name, peer::interface, peer::event, peer::object_path, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_event, nullptr, nullptr);
  GSource *timer = g_timeout_source_new_seconds(1);
  g_source_set_callback(timer, on_sweep, nullptr, nullptr);
  g_source_attach(timer, context);
  g_source_unref(timer);
  // Comes after the subscription, so signals are already being requested when the first caller
  // goes on to fetch the current properties.
  ready.set_value(c);
  for (;;)
    g_main_context_iteration(context, TRUE);
}

bool started() {
  // The static initializer runs once, and concurrent first callers wait for it. Its result is
  // kept, so a failed connection gives false on later calls too.
  static const bool ok = [] {
    std::promise<GDBusConnection *> ready;
    std::future<GDBusConnection *> connected = ready.get_future();
    std::thread(serve, g_main_context_new(), std::move(ready)).detach();
    connection = connected.get();
    return connection != nullptr;
  }();
  return ok;
}

// Needs started() to have returned true. The caller owns the reply; a timeout, or a reply not of
// the given type, gives nullptr.
GVariant *call(const char *method, const GVariantType *reply) {
  g_autoptr(GError) error = nullptr;
  GVariant *r = g_dbus_connection_call_sync(connection, peer::bus_name, peer::object_path, peer::interface, method,
                                            nullptr, reply, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
  if (r == nullptr)
    g_info("the camera's event system did not answer %s: %s", method, error->message);
  return r;
}

} // namespace

bool start() { return started(); }

bool initialize(const subscription_ptr &s) {
  if (!started())
    return false;
  g_autoptr(GVariant) r = call(peer::get_properties, G_VARIANT_TYPE("(a(ssxa(ss)a(ss)))"));
  if (r == nullptr)
    return false;
  g_autoptr(GVariant) list = g_variant_get_child_value(r, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  while (GVariant *event = g_variant_iter_next_value(&iter)) {
    // Passing s delivers the event to this one subscription, where on_event() names none.
    deliver(read_event(event), s);
    g_variant_unref(event);
  }
  return true;
}

bool topics(std::vector<Topic> &out) {
  if (!started())
    return false;
  g_autoptr(GVariant) r = call(peer::get_topics, G_VARIANT_TYPE("(a(sba(ss)a(ss)))"));
  if (r == nullptr)
    return false;
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(r, "(a(sba(ss)a(ss)))", &iter);
  const gchar *path = nullptr;
  gboolean property = FALSE;
  GVariantIter *source = nullptr;
  GVariantIter *data = nullptr;
  // Each round allocates new source and data iterators, which are freed by hand below; path is
  // only lent by the reply. The "b" needs a gboolean, since a C++ bool is smaller.
  while (g_variant_iter_next(iter, "(&sba(ss)a(ss))", &path, &property, &source, &data)) {
    Topic t;
    t.path = path;
    t.property = property != FALSE;
    t.source = read_items(source);
    t.data = read_items(data);
    g_variant_iter_free(source);
    g_variant_iter_free(data);
    out.push_back(std::move(t));
  }
  return true;
}

} // namespace event::bus
