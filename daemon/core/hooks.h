/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the core asks of the camera model above it, without naming it: the
// camera's clock (WS-Security tokens are dated by it) and whether the model
// holds the camera's current values (operations that read the model alone
// are then served on the event loop). The camera sets them when its clock
// is read and when its model starts; until then the core uses the
// machine's clock and serves those operations on a worker.
#pragma once

#include <glib.h>

namespace kivd::core::hooks {

// The camera's time now, microseconds since the epoch, UTC.
void set_clock(gint64 (*now_us)());
gint64 now_us();

// Whether the model is current; false before set.
void set_model_current(bool (*current)());
bool model_current();

} // namespace kivd::core::hooks
