// SPDX-License-Identifier: LGPL-2.1-or-later
// A private dbus-daemon for the suite, with our own configuration. Its
// address is exported as DBUS_SYSTEM_BUS_ADDRESS before the first bus use,
// so the library's system-bus calls never reach the machine's real bus.
#include "kivtest.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivtest {
namespace {

std::string bus_dir;
std::string address;
std::string service_dir;
GPid bus_pid = 0;

const char bus_config[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>kivtest</type>
  <listen>unix:path=@DIR@/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>@SERVICES@</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

} // namespace

const std::string &bus_address() { return address; }
const std::string &bus_service_dir() { return service_dir; }

void start_private_bus() {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *dir = g_dir_make_tmp("kivtest-bus-XXXXXX", &error);
  if (dir == nullptr)
    g_error("cannot create the bus directory: %s", error->message);
  bus_dir = dir;
  service_dir = bus_dir + "/services";
  std::filesystem::create_directories(service_dir);
  std::string config_path = bus_dir + "/bus.conf";
  std::ofstream(config_path) << replace_all(replace_all(bus_config, "@DIR@", bus_dir), "@SERVICES@", service_dir);

  std::string config_arg = "--config-file=" + config_path;
  const gchar *argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
  gint out_fd = -1;
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<gchar **>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
          // The bus goes when the suite goes, also on a crash.
          [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, &bus_pid, nullptr, &out_fd, nullptr, &error))
    g_error("cannot start dbus-daemon: %s", error->message);
  // The daemon prints its address once it listens.
  std::string line;
  char c;
  while (read(out_fd, &c, 1) == 1 && c != '\n')
    line += c;
  close(out_fd);
  if (line.empty())
    g_error("dbus-daemon printed no address");
  address = line;
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), TRUE);
  // Nothing may fall back to a session bus either.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
}

void stop_private_bus() {
  // GLib ends the process when the shared connection closes; the bus is
  // going away on purpose here.
  if (GDBusConnection *c = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(c, FALSE);
    g_object_unref(c);
  }
  if (bus_pid > 0) {
    kill(bus_pid, SIGTERM);
    waitpid(bus_pid, nullptr, 0);
    g_spawn_close_pid(bus_pid);
    bus_pid = 0;
  }
  if (!bus_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(bus_dir, ec);
  }
}

} // namespace kivtest
