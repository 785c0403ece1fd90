// SPDX-License-Identifier: LGPL-2.1-or-later
#include "bus_control.h"

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kivtest.h"

namespace reltest {
namespace {

// Process id of the daemon that start_bus spawned, or 0 when there is none. stop_bus compares it
// with the pid the bus reports to choose who reaps the daemon, and end_restarted puts it back to 0
// once the child is collected.
GPid restarted = 0;

// "unix:path=/tmp/kivtest-bus-XXXX/bus,guid=..." -> "/tmp/kivtest-bus-XXXX"
std::string bus_dir() {
  const std::string &address = kivtest::bus_address();
  size_t start = address.find("path=");
  size_t end = address.find(',', start);
  // Skips the five characters of "path=" and stops before the comma; with no comma the rest of the
  // address is taken. The last "/" then separates the directory from "bus".
  std::string socket = address.substr(start + 5, end == std::string::npos ? std::string::npos : end - start - 5);
  return socket.substr(0, socket.rfind('/'));
}

std::string socket_path() { return bus_dir() + "/bus"; }

void end_restarted() {
  if (restarted > 0) {
    kill(restarted, SIGTERM);
    // The daemon was spawned with G_SPAWN_DO_NOT_REAP_CHILD, so without this wait it would stay a
    // zombie.
    waitpid(restarted, nullptr, 0);
    restarted = 0;
  }
}

// A restarted daemon goes at the end of the tests, before the test main
// removes the bus directory.
class EndRestarted : public testing::Environment {
  void TearDown() override {
    // The bus goes away on purpose now.
    if (GDBusConnection *c = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
      // Must come before the daemon ends: with exit-on-close still on, GLib would raise SIGTERM in
      // the test process itself.
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_object_unref(c);
    }
    end_restarted();
  }
};
// Registered during static initialization, before main runs the tests. GoogleTest owns and deletes
// the object.
testing::Environment *const end_restarted_environment = testing::AddGlobalTestEnvironment(new EndRestarted);

// The bus daemon's process, as the bus itself tells it.
guint32 daemon_pid() {
  g_autoptr(GError) error = nullptr;
  // A private connection, so that asking for the pid neither creates nor keeps alive the shared
  // connection.
  g_autoptr(GDBusConnection) c = g_dbus_connection_new_for_address_sync(
      ("unix:path=" + socket_path()).c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (c == nullptr) {
    ADD_FAILURE() << "cannot reach the bus: " << error->message;
    return 0;
  }
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.DBus"),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    ADD_FAILURE() << "no bus daemon pid: " << error->message;
    return 0;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  return pid;
}

} // namespace

void use_plain_bus_address() {
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket_path()).c_str(), TRUE);
  g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path()).c_str(), TRUE);
}

void stop_bus() {
  guint32 pid = daemon_pid();
  ASSERT_GT(pid, 0u);
  if (static_cast<GPid>(pid) == restarted) {
    end_restarted();
  } else {
    // The suite's own daemon: the test main reaps it at the end.
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
  }
  // Polls every 10 ms, 500 times at most, so about 5 seconds before the assertion below fails.
  for (int i = 0; i < 500 && g_file_test(socket_path().c_str(), G_FILE_TEST_EXISTS); ++i)
    g_usleep(10000);
  ASSERT_FALSE(g_file_test(socket_path().c_str(), G_FILE_TEST_EXISTS)) << "the bus daemon did not go";
}

void start_bus() {
  std::string config_arg = "--config-file=" + bus_dir() + "/bus.conf";
  const gchar *argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
  g_autoptr(GError) error = nullptr;
  gint out_fd = -1;
  // The setup function runs in the child before exec, and the parent-death signal outlasts exec,
  // so the daemon does not outlive a test process that is killed.
  ASSERT_TRUE(g_spawn_async_with_pipes(
      nullptr, const_cast<gchar **>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
      [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, &restarted, nullptr, &out_fd, nullptr, &error))
      << error->message;
  // The daemon prints its address once it listens.
  std::string line;
  char ch;
  // Blocks until a full line arrives. If the daemon exits early, the pipe closes, read returns 0
  // and the empty line fails the assertion.
  while (read(out_fd, &ch, 1) == 1 && ch != '\n')
    line += ch;
  close(out_fd);
  ASSERT_FALSE(line.empty()) << "the restarted bus daemon printed no address";
}

void stop_bus_for_good() {
  guint32 pid = daemon_pid();
  ASSERT_GT(pid, 0u);
  std::error_code ec;
  // The pid had to be fetched first, as that needs the socket in this directory. Removal precedes
  // the kill because the closing bus may end this process at once.
  std::filesystem::remove_all(bus_dir(), ec);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
  waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

} // namespace reltest
