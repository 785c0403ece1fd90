// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera/link.h"

#include <pthread.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/event_loop.h"
#include "dbus_peers.h"
#include "core/mutex.h"

namespace kivd::camera::link {
namespace {

namespace peers = kiv::peers;

// Every error name of the camera's services, as the daemon reads it.
constexpr struct {
  const char *name;
  Error error;
} error_names[] = {
    {peers::parameters::no_such_parameter_error, Error::no_such_parameter},
    {peers::parameters::refused_error, Error::refused},
    {peers::parameters::group_exists_error, Error::group_exists},
    {peers::parameters::not_growable_error, Error::not_growable},
    {peers::parameters::unknown_key_error, Error::unknown_key},
    {peers::parameters::family_full_error, Error::family_full},
    {peers::parameters::fixed_group_error, Error::fixed_group},
    {peers::parameters::no_such_group_error, Error::no_such_group},
    {peers::ptz::invalid_position_error, Error::invalid_position},
    {peers::ptz::invalid_translation_error, Error::invalid_translation},
    {peers::ptz::invalid_velocity_error, Error::invalid_velocity},
    {peers::ptz::invalid_speed_error, Error::invalid_speed},
    {peers::ptz::not_supported_error, Error::not_supported},
    {peers::ptz::no_such_preset_error, Error::no_such_preset},
    {peers::ptz::preset_exists_error, Error::preset_exists},
    {peers::ptz::invalid_preset_name_error, Error::invalid_preset_name},
    {peers::ptz::too_many_presets_error, Error::too_many_presets},
    {peers::ptz::moving_error, Error::moving},
    {peers::ptz::no_home_position_error, Error::no_home_position},
    {peers::imaging::no_such_source_error, Error::no_such_source},
    {peers::imaging::invalid_setting_error, Error::invalid_setting},
    {peers::snapshot::invalid_size_error, Error::invalid_size},
    {peers::snapshot::failed_error, Error::picture_failed},
    {peers::streams::no_such_profile_error, Error::no_such_profile},
    {peers::system_operations::no_such_log_error, Error::no_such_log},
    // The bus's own: the service is not there, or did not answer.
    {"org.freedesktop.DBus.Error.ServiceUnknown", Error::unreachable},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", Error::unreachable},
    {"org.freedesktop.DBus.Error.UnknownObject", Error::unreachable},
    {"org.freedesktop.DBus.Error.NoReply", Error::no_reply},
    {"org.freedesktop.DBus.Error.Timeout", Error::no_reply},
};

Error error_of(const GError *e) {
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return Error::no_reply;
  // GDBus checks the reply's type itself.
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT))
    return Error::bad_reply;
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED))
    return Error::unreachable;
  g_autofree gchar *name = g_dbus_error_get_remote_error(e);
  for (const auto &n : error_names)
    if (g_strcmp0(name, n.name) == 0)
      return n.error;
  return Error::other;
}

thread_local bool event_loop_thread = false;
thread_local bool calling = false;
thread_local bool excused = false;
thread_local bool link_thread = false;

// Runs fn on the link's thread and waits for it: signal subscriptions and
// name watches deliver on the thread-default context of whoever makes them.
template <typename T>
T on_link_thread(std::function<T()> fn);

GDBusMessage *filter(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer);

struct Link {
  GMainContext *context = nullptr;
  GDBusConnection *connection = nullptr; // nullptr: no bus
  bool connected = false;                // the first thread has tried
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
};

// The link's thread, made by the first use of the link and again by the
// first use after stop(). It outlives the process's static destructors, as
// the link.
core::Mutex thread_lock;
std::thread &thread KIVD_GUARDED_BY(thread_lock) = *std::make_unique<std::thread>().release();

void connect(Link *link) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address != nullptr)
    link->connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  if (link->connection != nullptr)
    g_dbus_connection_add_filter(link->connection, filter, nullptr, nullptr);
  if (link->connection == nullptr)
    g_message("the camera cannot be reached: %s", error != nullptr ? error->message : "no bus address");
}

// The thread's body: connects the first time, then serves its context
// until the link stops. The connection is made here so that its signals
// are delivered on the link's context.
void serve(Link *link, std::promise<void> ready) {
  link_thread = true;
  g_main_context_push_thread_default(link->context);
  if (!link->connected) {
    connect(link);
    link->connected = true;
  }
  ready.set_value();
  while (!link->stopping)
    g_main_context_iteration(link->context, TRUE);
  g_main_context_pop_thread_default(link->context);
}

Link &link_state() {
  // It lives as long as the process: GDBus's thread may reach it.
  static Link *link = [] {
    Link *l = std::make_unique<Link>().release();
    l->context = g_main_context_new();
    return l;
  }();
  return *link;
}

Link &the_link() {
  Link &l = link_state();
  if (l.running)
    return l;
  core::MutexLock lock(thread_lock);
  if (!l.running) {
    l.stopping = false;
    std::promise<void> ready;
    std::future<void> done = ready.get_future();
    thread = std::thread(serve, &l, std::move(ready));
    pthread_setname_np(thread.native_handle(), "kivd-link");
    done.wait();
    l.running = true;
  }
  return l;
}

struct Subscription {
  SignalCallback callback;
  std::string interface, signal;
  bool immediate;
};

void on_signal(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
               gpointer data) {
  auto *s = static_cast<Subscription *>(data);
  if (!s->immediate)
    s->callback(parameters);
}

// The immediate subscriptions, looked at by the connection's filter. Like
// everything GDBus's thread may reach, it outlives the process's static
// destructors (that thread runs until the very end).
core::Mutex immediate_lock;
std::vector<Subscription *> &
    immediate KIVD_GUARDED_BY(immediate_lock) = *std::make_unique<std::vector<Subscription *>>().release();

GDBusMessage *filter(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
    return message;
  GVariant *body = g_dbus_message_get_body(message);
  core::MutexLock guard(immediate_lock);
  for (Subscription *s : immediate)
    if (g_strcmp0(g_dbus_message_get_interface(message), s->interface.c_str()) == 0 &&
        g_strcmp0(g_dbus_message_get_member(message), s->signal.c_str()) == 0 && body != nullptr)
      s->callback(body);
  return message;
}

void free_subscription(gpointer data) { std::unique_ptr<Subscription>(static_cast<Subscription *>(data)).reset(); }

struct OwnerWatch {
  std::function<void(bool)> callback;
};

void free_owner_watch(gpointer data) { std::unique_ptr<OwnerWatch>(static_cast<OwnerWatch *>(data)).reset(); }

void attach(GSource *source, std::function<void()> fn, bool once) {
  struct Job {
    std::function<void()> fn;
    bool once;
  };
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto *job = static_cast<Job *>(data);
        job->fn();
        return job->once ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      std::make_unique<Job>(Job{std::move(fn), once}).release(),
      [](gpointer data) { std::unique_ptr<Job>(static_cast<Job *>(data)).reset(); });
  g_source_attach(source, the_link().context);
  g_source_unref(source);
}

template <typename T>
T on_link_thread(std::function<T()> fn) {
  if (link_thread)
    return fn();
  std::promise<T> done;
  std::future<T> result = done.get_future();
  defer([&] { done.set_value(fn()); });
  return result.get();
}

} // namespace

bool start() { return the_link().connection != nullptr; }

void stop() {
  Link &l = link_state();
  core::MutexLock lock(thread_lock);
  if (!l.running)
    return;
  l.stopping = true;
  g_main_context_wakeup(l.context);
  thread.join();
  l.running = false;
}

Reply call(const char *bus_name, const char *path, const char *interface, const char *method, GVariant *args,
           const char *reply_type) {
  g_autoptr(GVariant) sunk = args != nullptr ? g_variant_ref_sink(args) : nullptr;
  std::string what = std::string(interface) + "." + method;
  Blocking blocking(what.c_str());
  Reply r;
  GDBusConnection *c = the_link().connection;
  if (c == nullptr) {
    r.error = Error::unreachable;
    r.message = "no bus";
    return r;
  }
  g_autoptr(GError) error = nullptr;
  r.value.reset(g_dbus_connection_call_sync(c, bus_name, path, interface, method, sunk, G_VARIANT_TYPE(reply_type),
                                            G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error));
  if (r.value == nullptr) {
    r.error = error_of(error);
    g_dbus_error_strip_remote_error(error);
    r.message = error->message;
  }
  return r;
}

unsigned subscribe(const char *bus_name, const char *interface, const char *signal, SignalCallback callback,
                   bool immediately) {
  GDBusConnection *c = the_link().connection;
  if (c == nullptr)
    return 0;
  // Immediate ones live as long as the process: the filter may hold them.
  auto *s = std::make_unique<Subscription>(Subscription{std::move(callback), interface, signal, immediately}).release();
  if (immediately) {
    core::MutexLock guard(immediate_lock);
    immediate.push_back(s);
  }
  // The subscription has the bus send the signal here.
  return on_link_thread<unsigned>([&] {
    return g_dbus_connection_signal_subscribe(c, bus_name, interface, signal, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                              on_signal, s, immediately ? nullptr : free_subscription);
  });
}

unsigned watch_owner(const char *bus_name, std::function<void(bool has_owner)> callback) {
  GDBusConnection *c = the_link().connection;
  if (c == nullptr)
    return 0;
  auto *watch = std::make_unique<OwnerWatch>(OwnerWatch{std::move(callback)}).release();
  return on_link_thread<unsigned>([&] {
    return g_bus_watch_name_on_connection(
        c, bus_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *, gpointer data) {
          static_cast<OwnerWatch *>(data)->callback(true);
        },
        [](GDBusConnection *, const gchar *, gpointer data) { static_cast<OwnerWatch *>(data)->callback(false); },
        watch, free_owner_watch);
  });
}

bool declares_signal(const char *bus_name, const char *path, const char *interface, const char *signal) {
  Reply r = call(bus_name, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
  if (!r)
    return false;
  const gchar *xml = nullptr;
  g_variant_get(r.value.get(), "(&s)", &xml);
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  GDBusInterfaceInfo *i = node != nullptr ? g_dbus_node_info_lookup_interface(node, interface) : nullptr;
  return i != nullptr && g_dbus_interface_info_lookup_signal(i, signal) != nullptr;
}

void defer(std::function<void()> fn) { attach(g_idle_source_new(), std::move(fn), true); }

void repeat(unsigned interval_s, std::function<void()> fn) {
  attach(g_timeout_source_new_seconds(interval_s), std::move(fn), false);
}

void mark_event_loop_thread() { event_loop_thread = true; }
bool on_event_loop_thread() { return event_loop_thread || core::on_loop_thread(); }
bool in_call() { return calling; }

Excused::Excused() : was_(excused) { excused = true; }

Blocking::Blocking(const char *what) : was_(calling) {
  if (!calling)
    check_may_block(what);
  calling = true;
}
Blocking::~Blocking() { calling = was_; }
Excused::~Excused() { excused = was_; }

void check_may_block(const char *what) {
  if (on_event_loop_thread() && !excused)
    g_critical("a blocking call to the camera (%s) on an event loop thread", what);
}

} // namespace kivd::camera::link
