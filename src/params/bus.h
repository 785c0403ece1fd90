/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The shared system-bus connection, as the parameter functions take it.
#pragma once

#include <gio/gio.h>

namespace kiv {

// A new reference to the process's shared system-bus connection
// (g_bus_get_sync; release with g_object_unref), or NULL with *error set.
// After the first success the library keeps one reference of its own, so
// that a call never pays for a new connection because the last caller
// released the shared one; a closed connection is not kept. GLib's
// exit-on-close of the shared connection is left as it is: the daemon ends
// when the system bus goes away, as it would without the kept reference.
GDBusConnection *system_bus_get(GError **error);

} // namespace kiv
