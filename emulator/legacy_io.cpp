// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated legacy I/O configuration service
// "com.zemb.Configuration.Legacy.IOControl1.IOPort": one object per input
// port (a port whose direction parameter ends in "nput" when the service is
// published), whose "Trig" property is the parameter
// "root.IOPort.I<n>.Input.Trig". It reads as a string and is written as a
// byte string; a write of any other type is refused.
#include <cstring>
#include <string>

#include "camera.h"
#include "common/dbus_peers.h"

namespace kivemu {
namespace {

namespace peer = kiv::peers::legacy_io;

// The properties interface is part of the description so that its calls
// reach this service as they are: GDBus would otherwise refuse a byte
// string for a property that reads as a string.
constexpr const char xml[] = R"xml(<node>
  <interface name="com.zemb.Configuration.Legacy.IOControl1.Input">
    <property name="Trig" type="s" access="readwrite"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg direction="in" type="s" name="interface_name"/>
      <arg direction="in" type="s" name="property_name"/>
      <arg direction="out" type="v" name="value"/>
    </method>
    <method name="GetAll">
      <arg direction="in" type="s" name="interface_name"/>
      <arg direction="out" type="a{sv}" name="properties"/>
    </method>
    <method name="Set">
      <arg direction="in" type="s" name="interface_name"/>
      <arg direction="in" type="s" name="property_name"/>
      <arg direction="in" type="v" name="value"/>
    </method>
  </interface>
</node>)xml";

class LegacyIoService : public Service {
public:
  explicit LegacyIoService(Camera &camera) : store_(camera.parameters()) {}

  const char *bus_name() const override { return peer::bus_name; }
  const char *node_xml() const override { return xml; }

  std::vector<std::string> object_paths() const override {
    std::vector<std::string> paths;
    for (const std::string &name : store_.names()) {
      if (!g_str_has_prefix(name.c_str(), "root.IOPort.I") || !g_str_has_suffix(name.c_str(), ".Direction"))
        continue;
      const std::string port = name.substr(13, name.size() - 13 - 10);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
        continue;
      if (g_str_has_suffix(store_.get(name).value_or("").c_str(), "nput"))
        paths.push_back(peer::object_path_prefix + port);
    }
    return paths;
  }

  GVariant *call_method(const MethodCall &, GError **error) override {
    set_dbus_error(error, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
    return nullptr;
  }

  GVariant *get_property(const std::string &object_path, const std::string &interface, const std::string &property,
                         GError **error) override {
    std::string name;
    if (!trig_parameter(object_path, interface, property, &name, error))
      return nullptr;
    std::optional<std::string> value = store_.get(name);
    if (!value) {
      set_dbus_error(error, "org.freedesktop.DBus.Error.Failed", "The input has no trigger state");
      return nullptr;
    }
    return g_variant_new_string(value->c_str());
  }

  bool set_property(const std::string &object_path, const std::string &interface, const std::string &property,
                    GVariant *value, GError **error) override {
    std::string name;
    if (!trig_parameter(object_path, interface, property, &name, error))
      return false;
    const gchar *text =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING) ? g_variant_get_bytestring(value) : nullptr;
    if (text == nullptr || (strcmp(text, "open") != 0 && strcmp(text, "closed") != 0)) {
      set_dbus_error(error, "org.freedesktop.DBus.Error.InvalidArgs",
                     "Trig takes the byte string \"open\" or \"closed\"");
      return false;
    }
    store_.set(name, text);
    return true;
  }

private:
  // The parameter behind "Trig" of the input at object_path.
  static bool trig_parameter(const std::string &object_path, const std::string &interface, const std::string &property,
                             std::string *name, GError **error) {
    if (interface != peer::input_interface) {
      set_dbus_error(error, "org.freedesktop.DBus.Error.UnknownInterface", "No such interface");
      return false;
    }
    if (property != peer::trig) {
      set_dbus_error(error, "org.freedesktop.DBus.Error.UnknownProperty", "No such property");
      return false;
    }
    *name = "root.IOPort.I" + object_path.substr(strlen(peer::object_path_prefix)) + ".Input.Trig";
    return true;
  }

  ParameterStore &store_;
};

} // namespace

std::unique_ptr<Service> make_legacy_io_service(Camera &camera) { return std::make_unique<LegacyIoService>(camera); }

} // namespace kivemu
