/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the daemon tells the service manager (systemd's notification
// protocol, a datagram to the socket in $NOTIFY_SOCKET): that it is ready,
// reloading or stopping, and that it is alive (the watchdog). Outside a
// service manager every call does nothing.
#pragma once

#include <glib.h>

#include <string_view>

namespace kivd::service_manager {

// Sends state ("READY=1", "WATCHDOG=1", lines of KEY=VALUE); false when
// no service manager listens or the datagram cannot be sent.
bool notify(std::string_view state);

// How often the service manager wants to hear "WATCHDOG=1", in
// microseconds ($WATCHDOG_USEC, when $WATCHDOG_PID is unset or ours); 0
// when it does not.
guint64 watchdog_interval_us();

} // namespace kivd::service_manager
