/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated I/O control state service "com.zemb.IOControl.State": the
// port census and relay switching. The census follows the port directions
// in the parameters ("root.IOPort.I<n>.Direction") unless it is set here;
// the service can be made busy, so that it refuses every switching sequence
// with busy_error. Every call is recorded by the camera.
#pragma once

#include <glib.h>
#include <optional>
#include <utility>

#include "camera.h"
#include "common/dbus_peers.h"

namespace kivemu {

class IoControlState {
public:
  static constexpr const char *busy_error = kiv::peers::io_state::busy_error;

  // The census to report instead of the one the directions give; nullopt
  // goes back to the directions.
  void set_ports(std::optional<std::pair<guint, guint>> inputs_outputs);
  std::optional<std::pair<guint, guint>> ports() const;
  void set_busy(bool busy);
  bool busy() const;

private:
  mutable std::mutex mutex_;
  std::optional<std::pair<guint, guint>> ports_;
  bool busy_ = false;
};

// The state of camera's I/O control service.
IoControlState &io_control_state(Camera &camera);

} // namespace kivemu
