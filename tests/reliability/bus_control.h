/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Stopping and starting the suite's private bus daemon during a test, to
// see what the library does when the system bus goes away and comes back.
#pragma once

#include <string>

namespace reltest {

// Points DBUS_SYSTEM_BUS_ADDRESS at the bus socket without the daemon's
// guid, as the real system bus address is, so that a restarted daemon
// (with a new guid) is accepted. Call before the first bus use.
void use_plain_bus_address();

// Ends the bus daemon and waits until its socket is gone.
void stop_bus();

// Starts a bus daemon again on the same socket, with the same
// configuration, and waits until it listens. It is ended after the last test.
void start_bus();

// Ends the bus daemon that this process's test main started, and removes
// its directory first: for a process that will not reach the end of its
// test main.
void stop_bus_for_good();

} // namespace reltest
