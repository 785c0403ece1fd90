/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A fresh emulated camera and a client of it on the private bus: method
// calls that answer with the printed reply or the D-Bus error name, and the
// event system's signals as they arrive.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/dbus_peers.h"
#include "common/holders.h"
#include "emulator.h"
#include "kivtest.h"

namespace emutest {

namespace events = kiv::peers::event_system;

// An Event signal written "topic|operation|source items|data items", each
// item "name=value" and items separated by ",".
inline std::string event_text(GVariant *event) {
  const gchar *topic = nullptr, *operation = nullptr;
  gint64 time = 0;
  g_autoptr(GVariantIter) source = nullptr;
  g_autoptr(GVariantIter) data = nullptr;
  g_variant_get(event, "(&s&sxa(ss)a(ss))", &topic, &operation, &time, &source, &data);
  std::string text = std::string(topic) + "|" + operation + "|";
  for (GVariantIter *items : {source, data}) {
    const gchar *name = nullptr, *value = nullptr;
    bool first = true;
    while (g_variant_iter_next(items, "(&s&s)", &name, &value)) {
      text += std::string(first ? "" : ",") + name + "=" + value;
      first = false;
    }
    if (items == source)
      text += "|";
  }
  return text;
}

class ClientTest : public kivtest::CameraTest {
protected:
  void SetUp() override {
    kivtest::CameraTest::SetUp();
    g_autoptr(GError) error = nullptr;
    client = g_dbus_connection_new_for_address_sync(
        kivtest::bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(client, nullptr) << error->message;
  }
  void TearDown() override {
    if (subscription != 0)
      g_dbus_connection_signal_unsubscribe(client, subscription);
    if (client != nullptr) {
      g_dbus_connection_close_sync(client, nullptr, nullptr);
      g_object_unref(client);
    }
    // Deliver what the closed connection still queued here.
    while (g_main_context_iteration(signals_context, FALSE)) {
    }
    g_main_context_unref(signals_context);
    kivtest::CameraTest::TearDown();
  }

  // The reply, or nullptr with *error_name set to the D-Bus error's name.
  GVariant *call_reply(const char *bus, const std::string &path, const char *iface, const char *method, GVariant *args,
                       std::string *error_name) {
    g_autoptr(GError) error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(client, bus, path.c_str(), iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
      g_autofree gchar *name = g_dbus_error_get_remote_error(error);
      *error_name = name != nullptr ? name : error->message;
    }
    return reply;
  }
  // The reply printed without types, or the D-Bus error's name.
  std::string call(const char *bus, const std::string &path, const char *iface, const char *method,
                   GVariant *args = nullptr) {
    std::string error_name;
    g_autoptr(GVariant) reply = call_reply(bus, path, iface, method, args, &error_name);
    if (reply == nullptr)
      return error_name;
    g_autofree gchar *text = g_variant_print(reply, FALSE);
    return text;
  }
  std::string event_call(const char *method, GVariant *args = nullptr) {
    return call(events::bus_name, events::object_path, events::interface, method, args);
  }

  // Subscribes to the event system's signal; the bus has the match rule
  // when it returns.
  void listen() {
    g_main_context_push_thread_default(signals_context);
    subscription = g_dbus_connection_signal_subscribe(
        client, events::bus_name, events::interface, events::event, events::object_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *parameters,
           gpointer self) { static_cast<ClientTest *>(self)->received.push_back(event_text(parameters)); },
        this, nullptr);
    g_main_context_pop_thread_default(signals_context);
    g_autoptr(GVariant) id = g_dbus_connection_call_sync(client, kiv::peers::bus::name, kiv::peers::bus::object_path,
                                                         kiv::peers::bus::interface, "GetId", nullptr, nullptr,
                                                         G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    EXPECT_NE(id, nullptr) << "the bus did not answer";
  }
  // Every event the camera signalled before it answered a call made now;
  // the list is emptied.
  std::vector<std::string> events_so_far() {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(client, events::bus_name, events::object_path,
                                                            events::interface, events::get_topics, nullptr, nullptr,
                                                            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    EXPECT_NE(reply, nullptr) << "the camera did not answer";
    while (g_main_context_iteration(signals_context, FALSE)) {
    }
    return std::exchange(received, {});
  }
  // Waits (up to 10 s) for n events from another sender than the camera's
  // own handlers (the event producer); the list is emptied.
  std::vector<std::string> wait_for_events(size_t n) {
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // Wakes the wait now and then to look at the deadline.
    GSource *tick = g_timeout_source_new(100);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, signals_context);
    kiv::scope_exit remove_tick([tick] {
      g_source_destroy(tick);
      g_source_unref(tick);
    });
    while (received.size() < n && g_get_monotonic_time() < deadline)
      g_main_context_iteration(signals_context, TRUE);
    return events_so_far();
  }

  GDBusConnection *client = nullptr;
  GMainContext *signals_context = g_main_context_new();
  guint subscription = 0;
  std::vector<std::string> received;
};

} // namespace emutest
