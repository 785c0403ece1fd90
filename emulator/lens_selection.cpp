// SPDX-License-Identifier: LGPL-2.1-or-later
#include "lens_selection.h"

#include "camera.h"

namespace kivemu {
namespace lens {

namespace peer = kiv::peers::lens;

// Describes the lens object in introspection XML and answers its property reads, both from the
// same State, so that the sensor rotation is readable exactly when it is announced.
// LensSelectionService joins the two functions for the emulated camera, using a State with its
// default values and building the XML once, at construction.
std::string node_xml(const State &state) {
  return std::string("<node><interface name='") + peer::interface + "'><property name='" + peer::fov +
         "' type='u' access='read'/>" +
         (state.has_sensor_rotation ? std::string("<property name='") + peer::sensor_rotation + "' type='b' access='read'/>"
                                    : std::string()) +
         "</interface></node>";
}

GVariant *property(const State &state, const std::string &name, GError **error) {
  // Without sensor rotation the name falls through to the unknown property error, just like a name
  // that never existed.
  if (name == peer::sensor_rotation && state.has_sensor_rotation)
    return g_variant_new_boolean(state.sensor_rotation);
  if (name == peer::fov)
    return g_variant_new_uint32(state.fov);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", name.c_str());
  return nullptr;
}

} // namespace lens

namespace {

// The camera's lens: sensor rotation supported, rotation on.
class LensSelectionService : public Service {
public:
  LensSelectionService() : xml_(lens::node_xml(state_)) {}
  const char *bus_name() const override { return lens::bus_name; }
  std::vector<std::string> object_paths() const override { return {lens::object_path}; }
  const char *node_xml() const override { return xml_.c_str(); }
  GVariant *call_method(const MethodCall &call, GError **error) override {
    set_dbus_error(error, "org.freedesktop.DBus.Error.UnknownMethod", call.method.c_str());
    return nullptr;
  }
  GVariant *get_property(const std::string &, const std::string &, const std::string &property, GError **error) override {
    return lens::property(state_, property, error);
  }

private:
  // Must stay declared before xml_: members are initialised in declaration order, and the
  // constructor builds xml_ from this state.
  lens::State state_;
  std::string xml_;
};

} // namespace

std::unique_ptr<Service> make_lens_selection_service(Camera &) { return std::make_unique<LensSelectionService>(); }

} // namespace kivemu
