// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-emulator: serves the emulated camera's D-Bus services on the bus named
// by --address or DBUS_SYSTEM_BUS_ADDRESS, and its media profiles over RTSP,
// until SIGINT or SIGTERM; with a command (command.h) it asks the camera
// running there instead. It never falls back to the machine's own system
// bus.
#include <algorithm>
#include <string_view>
#include <glib-unix.h>

#include <cstdio>

#include "camera.h"
#include "command.h"
#include "imaging.h"
#include "ptz.h"
#include "snapshot.h"
#include "stream_control.h"
#include "stream_server.h"

#ifndef KIV_EMULATOR_DATA
#define KIV_EMULATOR_DATA "camera.conf"
#endif

int main(int argc, char **argv) {
  g_autofree gchar *data = nullptr;
  g_autofree gchar *address = nullptr;
  g_autofree gchar *rtsp_address = nullptr;
  g_autofree gchar *rtsp_users = nullptr;
  g_autofree gchar *rtsp_realm = nullptr;
  gint rtsp_port = -1;
  gboolean no_rtsp = FALSE;
  GOptionEntry entries[] = {
      {"data", 'd', 0, G_OPTION_ARG_FILENAME, &data, "Parameter key file (default: " KIV_EMULATOR_DATA ")", "FILE"},
      {"address", 'a', 0, G_OPTION_ARG_STRING, &address, "Bus address (default: $DBUS_SYSTEM_BUS_ADDRESS)", "ADDRESS"},
      {"rtsp-port", 0, 0, G_OPTION_ARG_INT, &rtsp_port,
       "RTSP port, 0 for a free one (default: root.Network.RTSP.Port, or a free one when that is taken)", "PORT"},
      {"rtsp-address", 0, 0, G_OPTION_ARG_STRING, &rtsp_address,
       "Address the RTSP service listens on (default: 127.0.0.1)", "ADDRESS"},
      {"rtsp-users", 0, 0, G_OPTION_ARG_FILENAME, &rtsp_users,
       "Users file (the daemon's, or a key file's [users] group; mode 600) whose users may watch the streams, re-read when it changes",
       "FILE"},
      {"rtsp-realm", 0, 0, G_OPTION_ARG_STRING, &rtsp_realm,
       "Realm of the RTSP digest challenges, the daemon's (default: kiv-onvif, the daemon's default)", "REALM"},
      {"no-rtsp", 0, 0, G_OPTION_ARG_NONE, &no_rtsp, "Serve no streams", nullptr},
      {}};
  g_autoptr(GOptionContext) options = g_option_context_new("- the emulated camera's D-Bus services and streams");
  g_option_context_add_main_entries(options, entries, nullptr);
  g_option_context_set_description(options, kivemu::command_summary);
  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(options, &argc, &argv, &error)) {
    fprintf(stderr, "kiv-emulator: %s\n", error->message);
    return 2;
  }
  if (rtsp_port < -1 || rtsp_port > 65535) {
    fprintf(stderr, "kiv-emulator: --rtsp-port must be from 0 to 65535\n");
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
  kivemu::StreamServer::Options stream_options;
  if (rtsp_users != nullptr) {
    // A file that is there must be sound now; one that is not yet (the
    // daemon's, before its first start) is taken once it appears.
    std::map<std::string, std::string> users;
    if (g_file_test(rtsp_users, G_FILE_TEST_EXISTS) && !kivemu::load_stream_users(rtsp_users, &users, &why)) {
      fprintf(stderr, "kiv-emulator: %s\n", why.c_str());
      return 1;
    }
    stream_options.users_file = rtsp_users;
    // The daemon keeps the algorithms of SetHashingAlgorithm beside its
    // users; the streams offer the same.
    g_autofree gchar *dir = g_path_get_dirname(rtsp_users);
    g_autofree gchar *algorithms = g_build_filename(dir, "hashing_algorithms", nullptr);
    stream_options.algorithms_file = algorithms;
  }
  if (rtsp_realm != nullptr) {
    // It is written between quotes in every challenge.
    std::string_view realm(rtsp_realm);
    if (realm.empty() || std::any_of(realm.begin(), realm.end(),
                                     [](unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c == 0x7f; })) {
      fprintf(stderr, "kiv-emulator: --rtsp-realm must be text without quotes, backslashes or control characters\n");
      return 2;
    }
    stream_options.realm = rtsp_realm;
  }
  stream_options.port = rtsp_port;
  if (rtsp_address != nullptr)
    stream_options.address = rtsp_address;

  kivemu::Camera::Options camera_options;
  camera_options.bus_address = address;
  camera_options.data_file = data != nullptr ? data : KIV_EMULATOR_DATA;
  // Nobody reads the record of calls here, and it would grow with every call.
  camera_options.record_calls = false;
  // The still pictures are served beside the camera's own services; they
  // show what the streams show.
  auto pictures = std::make_shared<kivemu::Snapshots>();
  std::unique_ptr<kivemu::Service> snapshots = kivemu::make_snapshot_service(pictures, &why);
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
  // The picture of video source n follows its imaging settings and PTZ
  // head n + 1 (root.PTZ.ImageSource.I<n>), read in-process.
  stream_options.view = [cam = camera.get()](const std::string &source) {
    kivemu::SourceView v;
    kivemu::PictureSettings settings;
    if (kivemu::picture_settings(*cam, source, &settings)) {
      v.brightness = settings.brightness;
      v.contrast = settings.contrast;
      v.saturation = settings.saturation;
    }
    guint64 n = 0;
    if (g_ascii_string_to_unsigned(source.c_str(), 10, 0, 15, &n, nullptr))
      v.has_head = kivemu::ptz_position(*cam, static_cast<guint>(n) + 1, &v.pan, &v.tilt, &v.zoom);
    return v;
  };
  pictures->serve(camera->parameters(), stream_options.view);
  stream_options.playing = pictures->playing();
  // The streams are served before the announcement, so that the port
  // parameter already gives their port.
  std::unique_ptr<kivemu::StreamServer> streams;
  if (!no_rtsp && camera->parameters().get("root.Network.RTSP.Enabled").value_or("yes") != "no") {
    std::string notice;
    streams = kivemu::StreamServer::start(camera->parameters(), stream_options, &why, &notice);
    if (!streams) {
      fprintf(stderr, "kiv-emulator: %s\n", why.c_str());
      return 1;
    }
    if (!notice.empty())
      fprintf(stderr, "kiv-emulator: %s\n", notice.c_str());
    if (streams->authenticating() && stream_options.users_file.empty())
      fprintf(stderr, "kiv-emulator: no RTSP users (--rtsp-users): every stream request is refused\n");
    // The camera's synchronization points reach the streams from now on.
    kivemu::set_key_frame_handler(*camera,
                                  [s = streams.get()](const std::string &profile) { s->force_key_frame(profile); });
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
  if (streams)
    printf("kiv-emulator: RTSP on %s port %d%s\n", stream_options.address.c_str(), streams->port(),
           streams->authenticating() ? " (digest authentication)" : " (no authentication)");
  fflush(stdout);
  g_main_loop_run(loop);
  kivemu::set_key_frame_handler(*camera, {});
  const bool streamed = streams != nullptr;
  const bool ended = !streams || streams->stop();
  streams.reset();
  camera.reset();
  // With every stream ended, GStreamer's threads (the RTSP server's pool,
  // the pipelines' task pool) are joined, so that none is still running
  // when the process exits.
  if (ended && streamed) {
    gst_rtsp_thread_pool_cleanup();
    gst_task_cleanup_all();
  }
  return 0;
}
