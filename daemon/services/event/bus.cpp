// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/bus.h"

#include <glib.h>

#include "dbus_peers.h"
#include "camera/link.h"

namespace kivd::event::bus {
namespace {

namespace peer = kiv::peers::event_system;

// The iterator is used up by this, so a second read of it would give nothing. The "&s" strings are
// borrowed from the variant and are copied as they are put in the list.
items read_items(GVariantIter *iter) {
  items out;
  const gchar *name = nullptr;
  const gchar *value = nullptr;
  while (g_variant_iter_next(iter, "(&s&s)", &name, &value))
    out.emplace_back(name, value);
  return out;
}

// Takes an event that already has the type (ssxa(ss)a(ss)): topic, operation, time, source items
// and data items. The topic and operation point into the event, which must therefore outlive the
// call; the two iterators are owned here and freed on return.
message_ptr read_event(GVariant *event) {
  const gchar *topic = nullptr;
  const gchar *operation = nullptr;
  gint64 utc = 0;
  g_autoptr(GVariantIter) source = nullptr;
  g_autoptr(GVariantIter) data = nullptr;
  g_variant_get(event, "(&s&sxa(ss)a(ss))", &topic, &operation, &utc, &source, &data);
  return make_message(topic, operation, utc, read_items(source), read_items(data));
}

void on_event(GVariant *parameters) {
  // g_variant_get requires the value to fit its format string, so a signal of another shape is
  // dropped before it is read.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssxa(ss)a(ss))")))
    return;
  deliver(read_event(parameters));
}

// Subscribes to the camera's events once.
bool started() {
  // The static's initializer runs once, even with several threads calling, and its result is kept:
  // later calls get the first one's answer without subscribing again.
  static const bool ok = [] {
    if (!camera::link::start())
      return false;
    camera::link::subscribe(peer::bus_name, peer::interface, peer::event, on_event);
    return true;
  }();
  return ok;
}

// The caller owns the returned variant and must release it. A failed call is logged and comes back
// as nullptr, which both callers check for.
GVariant *call(const char *method, const char *reply) {
  camera::link::Reply r = camera::link::call(peer::bus_name, peer::object_path, peer::interface, method, nullptr, reply);
  if (!r)
    g_info("the camera's event system did not answer %s: %s", method, r.message.c_str());
  return r.value.release();
}

} // namespace

bool start() { return started(); }

bool initialize(const subscription_ptr &s) {
  if (!started())
    return false;
  g_autoptr(GVariant) r = call(peer::get_properties, "(a(ssxa(ss)a(ss)))");
  if (r == nullptr)
    return false;
  // The reply is a tuple with the array as its only member, so the events are the children of
  // child 0.
  g_autoptr(GVariant) list = g_variant_get_child_value(r, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  // Each value comes with a reference of its own, which is given up at the end of the round.
  while (GVariant *event = g_variant_iter_next_value(&iter)) {
    deliver_to(read_event(event), s);
    g_variant_unref(event);
  }
  return true;
}

// Topics are added to what out already holds, and out is untouched when the answer is false.
bool topics(std::vector<Topic> &out) {
  if (!started())
    return false;
  g_autoptr(GVariant) r = call(peer::get_topics, "(a(sba(ss)a(ss)))");
  if (r == nullptr)
    return false;
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(r, "(a(sba(ss)a(ss)))", &iter);
  const gchar *path = nullptr;
  // GLib writes a "b" through a pointer to gboolean, which is an int, so a C++ bool could not be
  // passed here.
  gboolean property = FALSE;
  GVariantIter *source = nullptr;
  GVariantIter *data = nullptr;
  // Every round allocates two new iterators, which have to be freed by hand before the next round
  // overwrites the pointers. The path is only borrowed and is copied into the topic.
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

} // namespace kivd::event::bus
