// SPDX-License-Identifier: LGPL-2.1-or-later
#include "io_control.h"
#include "event_system.h"

#include <map>
#include <memory>

namespace kivemu {
namespace {

// Reports how many inputs and outputs the camera has and passes switching sequences on to
// run_relay_sequence after checking the port and the busy flag. The service and io_control_state
// reach the same state object through the camera, so a census or busy flag set there governs the
// next call.
constexpr const char xml[] = R"xml(<node>
  <interface name="com.zemb.IOControl.State">
    <method name="GetNbrPorts">
      <arg direction="out" type="u" name="inputs"/>
      <arg direction="out" type="u" name="outputs"/>
    </method>
    <method name="StartActionSequence">
      <arg direction="in" type="u" name="port"/>
      <arg direction="in" type="b" name="flag"/>
      <arg direction="in" type="a(bi)" name="steps"/>
    </method>
  </interface>
</node>)xml";

// Inputs and outputs as the port directions give them.
std::pair<guint, guint> census(const ParameterStore &store) {
  guint inputs = 0, outputs = 0;
  for (const std::string &name : store.names()) {
    if (!g_str_has_prefix(name.c_str(), "root.IOPort.I") || !g_str_has_suffix(name.c_str(), ".Direction"))
      continue;
    // Cuts the 13 characters of the prefix and the 10 of the suffix: "root.IOPort.I0.Direction"
    // has 24, which leaves "0". An empty or non-numeric rest is not a port.
    const std::string number = name.substr(13, name.size() - 13 - 10);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string direction = store.get(name).value_or("");
    // Leaving off the first letter accepts "input" and "Input" alike. A port with any other
    // direction counts as neither.
    if (g_str_has_suffix(direction.c_str(), "nput"))
      ++inputs;
    else if (g_str_has_suffix(direction.c_str(), "utput"))
      ++outputs;
  }
  return {inputs, outputs};
}

class IoControlService : public Service {
public:
  explicit IoControlService(Camera &camera) : camera_(camera), state_(camera.shared<IoControlState>()) {}

  const char *bus_name() const override { return kiv::peers::io_state::bus_name; }
  std::vector<std::string> object_paths() const override { return {kiv::peers::io_state::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    // A census that was set replaces both counts together; they are never mixed with the
    // directions.
    const auto [inputs, outputs] = state_->ports().value_or(census(camera_.parameters()));
    if (call.method == kiv::peers::io_state::get_nbr_ports)
      return g_variant_new("(uu)", inputs, outputs);
    // StartActionSequence: GDBus has checked the argument types.
    guint32 port = 0;
    g_variant_get_child(call.args, 0, "u", &port);
    // Ports count from 0 across inputs and outputs together: with 2 inputs and 1 output, 0 to 2
    // pass. An input's number passes too and is left to run_relay_sequence.
    if (port >= inputs + outputs) {
      set_dbus_error(error, kiv::peers::io_state::no_such_port_error, "There is no such port");
      return nullptr;
    }
    // Checked after the port, so an unknown port gets its own error even while busy. The flag
    // covers the whole service, not one port.
    if (state_->busy()) {
      set_dbus_error(error, IoControlState::busy_error, "The port is running a sequence");
      return nullptr;
    }
    g_autoptr(GVariant) steps = g_variant_get_child_value(call.args, 2);
    run_relay_sequence(camera_, port, steps);
    // With *error unset, this is the empty reply of a method without results.
    return nullptr;
  }

private:
  Camera &camera_;
  std::shared_ptr<IoControlState> state_;
};

} // namespace

void IoControlState::set_ports(std::optional<std::pair<guint, guint>> inputs_outputs) {
  std::lock_guard lock(mutex_);
  ports_ = inputs_outputs;
}

std::optional<std::pair<guint, guint>> IoControlState::ports() const {
  std::lock_guard lock(mutex_);
  return ports_;
}

void IoControlState::set_busy(bool busy) {
  std::lock_guard lock(mutex_);
  busy_ = busy;
}

bool IoControlState::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

IoControlState &io_control_state(Camera &camera) { return *camera.shared<IoControlState>(); }

std::unique_ptr<Service> make_io_control_service(Camera &camera) { return std::make_unique<IoControlService>(camera); }

} // namespace kivemu
