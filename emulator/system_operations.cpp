// SPDX-License-Identifier: LGPL-2.1-or-later
// The system operations the camera is asked for: Reboot() says so in the
// emulated camera's log (its standard output) and is recorded like every
// call; the emulated camera does not go down. SetTimeOfDay() sets the
// camera's clock, kept as its difference from the machine's clock: the
// machine's own clock is never touched.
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
  </interface>
</node>)";

// The camera's clock as microseconds to add to the machine's.
constexpr char clock_offset[] = "root.Time.ClockOffset";

class SystemOperationsService : public Service {
public:
  explicit SystemOperationsService(Camera &camera) : camera_(camera) {}

  const char *bus_name() const override { return kiv::peers::system_operations::bus_name; }
  std::vector<std::string> object_paths() const override { return {kiv::peers::system_operations::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **) override {
    if (call.method == kiv::peers::system_operations::set_time_of_day) {
      gint64 utc_us = 0;
      g_variant_get(call.args, "(x)", &utc_us);
      camera_.parameters().set(clock_offset, std::to_string(utc_us - g_get_real_time()));
      return nullptr;
    }
    printf("kiv-emulator: reboot requested; the emulated camera keeps running\n");
    fflush(stdout);
    return nullptr;
  }

private:
  Camera &camera_;
};

} // namespace

std::unique_ptr<Service> make_system_operations_service(Camera &camera) {
  return std::make_unique<SystemOperationsService>(camera);
}

} // namespace kivemu
