/* SPDX-License-Identifier: LGPL-2.1-or-later */
// kiv-emulator's command forms: a client of the emulated camera that runs on
// the bus, for raising its events by hand.
#pragma once

namespace kivemu {

// The command forms, for --help.
extern const char command_summary[];

// Runs one command (argv after the options) against the camera serving on
// the bus at address: 0 when done, 1 when the camera refused it or could not
// be reached, 2 for a command it does not know (each said on stderr).
int run_command(const char *address, int argc, char **argv);

} // namespace kivemu
