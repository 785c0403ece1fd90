// SPDX-License-Identifier: LGPL-2.1-or-later
#include "policykit_system.h"

#include <gio/gio.h>
#include <sys/time.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "common/dbus_peers.h"
#include "policykit_control.h"

namespace {

// Records each requested system operation and answers with a configured or default result instead
// of performing it on the host. Rebooting, setting the time and reading a log may also send a
// message to a peer on the system bus. The policykit_control functions set the answers beforehand
// and inspect the record afterwards. One mutex guards all this state, and it is not held during
// bus traffic.
std::mutex mutex;
std::condition_variable changed;
std::vector<policykit_control::SystemCall> calls;
std::map<std::string, intptr_t> results;
// This pointer is handed out as it is, while log_file_contents is duplicated for each reader. The
// separate flag lets an empty text count as set.
gpointer log_file_out = nullptr;
std::string log_file_contents;
bool log_file_contents_set = false;
// The caller owns what was stored, so this may already point to freed memory; it is fit for
// comparing, not for reading.
gpointer last_out = nullptr;

// Returns the result configured under the operation's name, otherwise 1, or 0 for "digest", whose
// result becomes a pointer and so defaults to NULL. A null service is recorded as an empty string.
// Only whether error was null is noted; nothing is written to it, so a configured failure leaves
// the caller's GError unset.
intptr_t record(const char *operation, std::vector<const void *> args, const gchar *service, GError **error) {
  std::lock_guard lock(mutex);
  calls.push_back({operation, std::move(args), service != nullptr ? service : "", error == nullptr, g_thread_self()});
  changed.notify_all();
  auto it = results.find(operation);
  if (it != results.end())
    return it->second;
  return g_strcmp0(operation, "digest") == 0 ? 0 : 1;
}

// gboolean is a gint, so on a 64-bit platform a configured result of 0x100000000 narrows to 0 and
// reads as FALSE.
gboolean as_gboolean(intptr_t result) { return static_cast<gboolean>(result); }

} // namespace

namespace policykit_control {

// Calls set_durvik_double with mutex held, so the lock order is mutex, then double_mutex; taking
// them the other way round elsewhere could deadlock. The old log text may stay in place because it
// is not read while its flag is false.
void reset() {
  std::lock_guard lock(mutex);
  calls.clear();
  results.clear();
  log_file_out = nullptr;
  log_file_contents_set = false;
  last_out = nullptr;
  set_durvik_double({}, {});
}

std::vector<SystemCall> system_calls() {
  std::lock_guard lock(mutex);
  return calls;
}

// The count runs from the last reset, not from the start of the wait: with two calls already
// recorded, waiting for one more means passing 3. Returns false if the timeout passes first.
bool wait_for_system_calls(size_t n, int timeout_ms) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [n] { return calls.size() >= n; });
}

void set_result(const std::string &operation, intptr_t result) {
  std::lock_guard lock(mutex);
  results[operation] = result;
}

void set_log_file_out(gpointer out) {
  std::lock_guard lock(mutex);
  log_file_out = out;
}

void set_log_file_contents(const char *text) {
  std::lock_guard lock(mutex);
  // NULL withdraws the text, whereas "" keeps it set and makes readers receive an empty string.
  log_file_contents_set = text != nullptr;
  log_file_contents = text != nullptr ? text : "";
}

gpointer last_log_file_out() {
  std::lock_guard lock(mutex);
  return last_out;
}

} // namespace policykit_control

namespace {

// The emulated camera's log of this name (g_free), or nullptr.
gchar *camera_log(const gchar *name) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (bus == nullptr)
    return nullptr;
  namespace peer = kiv::peers::system_operations;
  // Naming the reply type makes GLib fail a reply of another shape, so the unpacking below can
  // rely on a single string.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, peer::bus_name, peer::object_path, peer::interface, peer::read_log_file, g_variant_new("(s)", name),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kiv::peers::default_timeout_ms, nullptr, nullptr);
  if (reply == nullptr)
    return nullptr;
  gchar *text = nullptr;
  // Without "&" in the format the string is copied, so it outlives the reply, which is released on
  // return.
  g_variant_get(reply, "(s)", &text);
  return text;
}

} // namespace

extern "C" {

gboolean policykit_system_reboot(GError **error) {
  gboolean ok = as_gboolean(record("reboot", {}, nullptr, error));
  // The emulated camera, where one serves the bus, hears of the reboot; the
  // message expects no reply and starts nothing.
  if (ok) {
    if (GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
      namespace peer = kiv::peers::system_operations;
      g_dbus_connection_call(bus, peer::bus_name, peer::object_path, peer::interface, peer::reboot, nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, kiv::peers::default_timeout_ms, nullptr, nullptr, nullptr);
      // The call above only queues its message; flushing blocks until it has been written out, so
      // it is not lost if the process ends soon after. Bus trouble does not change the returned
      // result.
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }
  return ok;
}

gboolean policykit_system_reload_service(const gchar *service, GError **error) {
  return as_gboolean(record("reload_service", {}, service, error));
}

gboolean policykit_system_restart_service(const gchar *service, GError **error) {
  return as_gboolean(record("restart_service", {}, service, error));
}

// As settimeofday: first is the new time (const struct timeval *, UTC),
// second the obsolete time zone, NULL. The emulated camera keeps the time it
// is given; with a time zone, or nothing to set, the call is only recorded.
gboolean policykit_system_set_time_of_day(gpointer first, gpointer second, GError **error) {
  gboolean ok = as_gboolean(record("set_time_of_day", {first, second}, nullptr, error));
  if (!ok || first == nullptr || second != nullptr)
    return ok;
  const auto *tv = static_cast<const struct timeval *>(first);
  // Widening before the multiplication keeps a 32-bit time_t from overflowing. For example, 5 s
  // and 250000 us give 5250000.
  gint64 utc_us = static_cast<gint64>(tv->tv_sec) * G_USEC_PER_SEC + tv->tv_usec;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (bus == nullptr)
    return FALSE;
  namespace peer = kiv::peers::system_operations;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, peer::bus_name, peer::object_path, peer::interface, peer::set_time_of_day, g_variant_new("(x)", utc_us),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kiv::peers::default_timeout_ms, nullptr, nullptr);
  // Without an answer from the peer the caller sees FALSE, although the operation was recorded as
  // successful.
  return reply != nullptr;
}

// log is the name of the log (const gchar *); *out gets its text (g_free).
// What the test controls set comes first; otherwise a named log is the
// emulated camera's, and an empty name stores nothing.
gboolean policykit_system_read_log_file(gpointer log, gpointer *out, GError **error) {
  gboolean ok = as_gboolean(record("read_log_file", {log}, nullptr, error));
  std::unique_lock lock(mutex);
  // The two configured sources are used whatever the recorded result, so out can be filled even
  // when FALSE is returned. The bus is asked only if that result is non-zero.
  if (out != nullptr && log_file_contents_set) {
    *out = last_out = g_strdup(log_file_contents.c_str());
  } else if (out != nullptr && log_file_out != nullptr) {
    *out = last_out = log_file_out;
  } else if (out != nullptr && ok && log != nullptr && *static_cast<const gchar *>(log) != '\0') {
    // The bus round trip can last until its timeout; holding the mutex would stall every other
    // thread that records a call. It is retaken below because last_out is shared.
    lock.unlock();
    gchar *text = camera_log(static_cast<const gchar *>(log));
    if (text == nullptr)
      return FALSE;
    lock.lock();
    *out = last_out = text;
  }
  return ok;
}

gboolean policykit_system_update_release_file(gpointer release, GError **error) {
  return as_gboolean(record("update_release_file", {release}, nullptr, error));
}

gpointer policykit_system_digest(gpointer input, GError **error) {
  // A configured result is reinterpreted as the pointer itself, so whoever sets it must keep what
  // it points to alive.
  return reinterpret_cast<gpointer>(record("digest", {input}, nullptr, error));
}

gboolean policykit_system_get_network_speed_duplex(gpointer interface_name, gpointer speed, gpointer duplex,
                                                   GError **error) {
  // The speed and duplex addresses are only recorded; nothing is stored through them.
  return as_gboolean(record("get_network_speed_duplex", {interface_name, speed, duplex}, nullptr, error));
}

} // extern "C"
