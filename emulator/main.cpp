// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-emulator: serves the emulated camera's D-Bus services on the bus named
// by --address or DBUS_SYSTEM_BUS_ADDRESS until SIGINT or SIGTERM; with a
// command (command.h) it asks the camera running there instead. It never
// falls back to the machine's own system bus.
#include <glib-unix.h>

#include <cstdio>

#include "camera.h"
#include "command.h"
#include "snapshot.h"

#ifndef KIV_EMULATOR_DATA
#define KIV_EMULATOR_DATA "camera.conf"
#endif

int main(int argc, char **argv) {
  g_autofree gchar *data = nullptr;
  g_autofree gchar *address = nullptr;
  GOptionEntry entries[] = {
      {"data", 'd', 0, G_OPTION_ARG_FILENAME, &data, "Parameter key file (default: " KIV_EMULATOR_DATA ")", "FILE"},
      {"address", 'a', 0, G_OPTION_ARG_STRING, &address, "Bus address (default: $DBUS_SYSTEM_BUS_ADDRESS)", "ADDRESS"},
      {}};
  g_autoptr(GOptionContext) options = g_option_context_new("- the emulated camera's D-Bus services");
  g_option_context_add_main_entries(options, entries, nullptr);
  g_option_context_set_description(options, kivemu::command_summary);
  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(options, &argc, &argv, &error)) {
    fprintf(stderr, "kiv-emulator: %s\n", error->message);
    return 2;
  }
  if (address == nullptr) {
    const gchar *from_env = g_getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (from_env == nullptr || *from_env == '\0') {
      fprintf(stderr, "kiv-emulator: set DBUS_SYSTEM_BUS_ADDRESS or --address to a private bus\n");
      return 2;
    }
    address = g_strdup(from_env);
  }
  if (argc > 1)
    return kivemu::run_command(address, argc - 1, argv + 1);

  std::string why;
  kivemu::Camera::Options camera_options;
  camera_options.bus_address = address;
  camera_options.data_file = data != nullptr ? data : KIV_EMULATOR_DATA;
  // The still pictures are served beside the camera's own services.
  std::unique_ptr<kivemu::Service> snapshots = kivemu::make_snapshot_service(&why);
  if (!snapshots) {
    fprintf(stderr, "kiv-emulator: %s\n", why.c_str());
    return 1;
  }
  camera_options.extra_services = [&snapshots](kivemu::Camera &) {
    std::vector<std::unique_ptr<kivemu::Service>> extra;
    extra.push_back(std::move(snapshots));
    return extra;
  };
  auto camera = kivemu::Camera::start(camera_options, &why);
  if (!camera) {
    fprintf(stderr, "kiv-emulator: %s\n", why.c_str());
    return 1;
  }
  // The signal handlers are in place before the announcement, so that a
  // supervisor may stop us as soon as it has read it.
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop *>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);

  printf("kiv-emulator: serving on %s\n", address);
  fflush(stdout);
  g_main_loop_run(loop);
  return 0;
}
