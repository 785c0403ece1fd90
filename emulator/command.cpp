// SPDX-License-Identifier: LGPL-2.1-or-later
#include "command.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>

#include "common/dbus_peers.h"

namespace kivemu {

// Parses one command line, connects to the bus as a client and makes a single blocking call to the
// event system, with the outcome as the exit code.
const char command_summary[] = "Commands to the emulated camera running on the bus:\n"
                               "  input TOKEN active|inactive   sets a digital input's state\n"
                               "  motion SOURCE on|off          raises or clears a video source's motion alarm";

namespace {

// The state word of a command: 1 for on, 0 for off, -1 for neither.
int state(const char *word, const char *on, const char *off) {
  // The match is exact and case-sensitive, so "Active" gives -1 just like any unknown word.
  if (strcmp(word, on) == 0)
    return 1;
  if (strcmp(word, off) == 0)
    return 0;
  return -1;
}

} // namespace

int run_command(const char *address, int argc, char **argv) {
  namespace peer = kiv::peers::event_system;
  // Both start out invalid, so one test below covers a wrong verb, a wrong argument count and a
  // bad state word: "input 1 maybe" sets method but leaves on at -1, and returns 2 before any
  // connection is made.
  const char *method = nullptr;
  int on = -1;
  if (argc == 3 && strcmp(argv[0], "input") == 0) {
    method = peer::set_input;
    on = state(argv[2], "active", "inactive");
  } else if (argc == 3 && strcmp(argv[0], "motion") == 0) {
    method = peer::set_motion;
    on = state(argv[2], "on", "off");
  }
  if (method == nullptr || on < 0) {
    fprintf(stderr, "kiv-emulator: unknown command\n%s\n", command_summary);
    return 2;
  }
  g_autoptr(GError) error = nullptr;
  // The message bus flag makes GDBus register with the bus daemon, which calling a peer by its bus
  // name requires.
  g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    fprintf(stderr, "kiv-emulator: cannot connect to %s: %s\n", address, error->message);
    return 1;
  }
  // Without auto-start, an absent camera is reported as an error instead of the bus trying to
  // launch one.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, peer::bus_name, peer::object_path, peer::interface, method, g_variant_new("(sb)", argv[1], on == 1),
      G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kiv::peers::default_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    // Removes the "GDBus.Error:name:" prefix, leaving the camera's own message to print.
    g_dbus_error_strip_remote_error(error);
    fprintf(stderr, "kiv-emulator: %s %s: %s\n", argv[0], argv[1], error->message);
    return 1;
  }
  return 0;
}

} // namespace kivemu
