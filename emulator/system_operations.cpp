// SPDX-License-Identifier: LGPL-2.1-or-later
// The system operations the camera is asked for: Reboot() says so in the
// emulated camera's log (its standard output) and is recorded like every
// call; the emulated camera does not go down.
#include <cstdio>

#include "camera.h"
#include "common/dbus_peers.h"

namespace kivemu {
namespace {

constexpr const char xml[] = R"(<node>
  <interface name="com.zemb.SystemOperations">
    <method name="Reboot"/>
  </interface>
</node>)";

class SystemOperationsService : public Service {
public:
  const char *bus_name() const override { return kiv::peers::system_operations::bus_name; }
  std::vector<std::string> object_paths() const override { return {kiv::peers::system_operations::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &, GError **) override {
    printf("kiv-emulator: reboot requested; the emulated camera keeps running\n");
    fflush(stdout);
    return nullptr;
  }
};

} // namespace

std::unique_ptr<Service> make_system_operations_service(Camera &) {
  return std::make_unique<SystemOperationsService>();
}

} // namespace kivemu
