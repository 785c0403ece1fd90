/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated event system "com.zemb.EventSystem" (src/common/dbus_peers.h):
// events from the event producer and the camera's own (digital inputs,
// relay outputs, the motion alarm of each video source), published as one
// signal, with the current state of every property.
#pragma once

#include <glib.h>

#include "camera.h"

namespace kivemu {

// Runs the switching sequence that the I/O control state service started on
// port: steps a(bi), each the relay's state (active or not) held for its
// time in milliseconds before the next step. A sequence started on a port
// replaces the one that runs there. Every change of the relay's state is a
// relay event. Called on the emulator's thread; a port that is no relay
// output is left alone.
void run_relay_sequence(Camera &camera, guint32 port, GVariant *steps);

} // namespace kivemu
