/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated PTZ head "com.zemb.PTZ" (src/common/dbus_peers.h), one object
// per PTZ camera. Its parameters, per camera n from 1:
//   root.PTZ.Limit.L<n>.MinPan, MaxPan, MinTilt, MaxTilt, MinZoom, MaxZoom
//       the limits within the generic spaces (default: the whole space)
//   root.PTZ.Limit.L<n>.PanTiltSpeed, ZoomSpeed
//       full speed in generic units per second (default 1 and 0.5)
//   root.PTZ.Limit.L<n>.MaxPresets   (default 100)
//   root.PTZ.Support.S<n>.AbsolutePan, AbsoluteTilt, AbsoluteZoom
//       "true" where the head takes absolute moves
// A move's position is worked out from its start, its velocity and the
// clock whenever it is asked for; one timer per move ends it.
#pragma once

#include <glib.h>

#include <functional>

#include "camera.h"

namespace kivemu {

// The monotonic clock (microseconds) the camera's PTZ heads move by; an
// empty function goes back to g_get_monotonic_time. Tests drive time with
// it. A move's end timer that fires before the clock reaches the end waits
// again.
void set_ptz_clock(Camera &camera, std::function<gint64()> clock);

// Where head n (from 1) of the camera points now, in the generic spaces,
// moves included; false when there is no such head. Safe from any thread
// (the streams' picture follows the head with it).
bool ptz_position(Camera &camera, guint head, double *pan, double *tilt, double *zoom);

} // namespace kivemu
