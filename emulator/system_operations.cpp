// SPDX-License-Identifier: LGPL-2.1-or-later
// The system operations the camera is asked for: Reboot() says so in the
// emulated camera's log (its standard output) and is recorded like every
// call; the emulated camera does not go down. SetTimeOfDay() sets the
// camera's clock, kept as its difference from the machine's clock: the
// machine's own clock is never touched. Both go to the camera's system log,
// which ReadLogFile("system") reads.
#include <cstdio>
#include <string>

#include "camera.h"
#include "common/dbus_peers.h"

namespace kivemu {
namespace {

constexpr const char xml[] = R"(<node>
  <interface name="com.zemb.SystemOperations">
    <method name="Reboot"/>
    <method name="SetTimeOfDay">
      <arg name="utc_us" type="x" direction="in"/>
    </method>
    <method name="ReadLogFile">
      <arg name="name" type="s" direction="in"/>
      <arg name="text" type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// The most of its system log the camera keeps.
constexpr size_t max_log_bytes = 64 * 1024;

// The camera's clock as microseconds to add to the machine's.
constexpr char clock_offset[] = "root.Time.ClockOffset";

class SystemOperationsService : public Service {
public:
  explicit SystemOperationsService(Camera &camera) : camera_(camera) {}

  const char *bus_name() const override { return kiv::peers::system_operations::bus_name; }
  std::vector<std::string> object_paths() const override { return {kiv::peers::system_operations::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    namespace peer = kiv::peers::system_operations;
    if (call.method == peer::set_time_of_day) {
      gint64 utc_us = 0;
      g_variant_get(call.args, "(x)", &utc_us);
      camera_.parameters().set(clock_offset, std::to_string(utc_us - g_get_real_time()));
      log("clock set");
      return nullptr;
    }
    if (call.method == peer::read_log_file) {
      const gchar *name = nullptr;
      g_variant_get(call.args, "(&s)", &name);
      if (g_strcmp0(name, "system") != 0) {
        set_dbus_error(error, peer::no_such_log_error, name);
        return nullptr;
      }
      return g_variant_new("(s)", log_.c_str());
    }
    printf("kiv-emulator: reboot requested; the emulated camera keeps running\n");
    fflush(stdout);
    log("reboot requested");
    return nullptr;
  }

private:
  // One line of the system log, dated by the camera's clock (handlers run on
  // the emulator's one thread).
  void log(const char *what) {
    gint64 offset = g_ascii_strtoll(camera_.parameters().get(clock_offset).value_or("0").c_str(), nullptr, 10);
    g_autoptr(GDateTime) now = g_date_time_new_from_unix_utc((g_get_real_time() + offset) / G_USEC_PER_SEC);
    g_autofree gchar *when = g_date_time_format_iso8601(now);
    log_ += std::string(when) + " kiv-emulator: " + what + "\n";
    // It keeps its latest lines only.
    if (log_.size() > max_log_bytes)
      log_.erase(0, log_.find('\n', log_.size() - max_log_bytes) + 1);
  }

  Camera &camera_;
  std::string log_;
};

} // namespace

std::unique_ptr<Service> make_system_operations_service(Camera &camera) {
  return std::make_unique<SystemOperationsService>(camera);
}

} // namespace kivemu
