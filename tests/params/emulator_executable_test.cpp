// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-emulator serves the camera from a key file on the given bus.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "common/dbus_peers.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

namespace peers = kiv::peers::parameters;

// kiv-emulator serving data on the suite's bus, without streams, from its
// announcement until the end of the object (stopped with SIGTERM).
class Emulator {
public:
  explicit Emulator(const std::string &data) {
    const char *program = g_getenv("KIV_EMULATOR");
    if (program == nullptr) {
      ADD_FAILURE() << "KIV_EMULATOR is not set";
      return;
    }
    const gchar *argv[] = {program,     "--data", data.c_str(), "--address", kivtest::bus_address().c_str(),
                           "--no-rtsp", nullptr};
    gint out = -1;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << error->message;
      return;
    }
    // It announces itself once it serves.
    char c;
    while (read(out, &c, 1) == 1 && c != '\n')
      announcement_ += c;
    close(out);
  }
  Emulator(const Emulator &) = delete;
  Emulator &operator=(const Emulator &) = delete;
  ~Emulator() {
    if (pid_ != 0) {
      EXPECT_EQ(stop(), 0);
    }
  }

  GPid pid() const { return pid_; }
  const std::string &announcement() const { return announcement_; }
  // Its resident memory (VmRSS of /proc/<pid>/status) in KiB, or -1.
  long rss_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0)
        return std::stol(line.substr(6));
    return -1;
  }
  // Stops it: its exit status (0 for a clean exit), or -1.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t waited = waitpid(pid_, &status, 0);
    g_spawn_close_pid(std::exchange(pid_, 0));
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  GPid pid_ = 0;
  std::string announcement_;
};

TEST(EmulatorExecutable, ServesTheParametersOfItsDataFile) {
  kivtest::TempRoot root;
  root.write("/camera.conf", "[root.Test]\nValue=42\n\n[root.Recording]\nDefaultDiskId=NAS\n");
  Emulator emulator(root.path() + "/camera.conf");
  ASSERT_NE(emulator.pid(), 0);
  EXPECT_EQ(emulator.announcement(), "kiv-emulator: serving on " + kivtest::bus_address());

  g_autofree gchar *value = kiv_util_get_parameter("root.Test.Value");
  g_autofree gchar *disk = kiv_util_get_parameter("root.Recording.DefaultDiskId");
  EXPECT_STREQ(value, "42");
  EXPECT_STREQ(disk, "NAS");

  EXPECT_EQ(emulator.stop(), 0);
  kivtest::expect_no_logs();
}

// The executable keeps nothing per call: its memory after many parameter
// reads is where it was after a few.
TEST(EmulatorExecutable, MemoryStaysFlatUnderParameterReads) {
  kivtest::TempRoot root;
  root.write("/camera.conf", "[root.Test]\nValue=42\nOther=abc\n");
  Emulator emulator(root.path() + "/camera.conf");
  ASSERT_NE(emulator.pid(), 0);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
      kivtest::bus_address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;

  // Reads in rounds of a batch in flight at once (GetParameter and
  // GetParameters by turns), each round waited for; counts the right answers.
  constexpr int batch = 100;
  auto read = [&](int count) {
    struct Round {
      int pending = 0;
      int right = 0;
    } round;
    int right = 0;
    for (int done = 0; done < count; done += batch) {
      round = Round{};
      for (int i = 0; i < batch; i++) {
        bool single = i % 2 == 0;
        GVariant *args = single ? g_variant_new("(s)", "root.Test.Value")
                                : g_variant_new_parsed("(['root.Test.Value', 'root.Test.Other'],)");
        round.pending++;
        g_dbus_connection_call(
            bus, peers::bus_name, peers::object_path, peers::interface,
            single ? peers::get_parameter : peers::get_parameters, args, G_VARIANT_TYPE(single ? "(s)" : "(a{ss})"),
            G_DBUS_CALL_FLAGS_NONE, peers::timeout_ms, nullptr,
            [](GObject *source, GAsyncResult *result, gpointer data) {
              auto *r = static_cast<Round *>(data);
              g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              if (reply != nullptr) {
                const gchar *value = nullptr;
                g_autoptr(GVariant) values = nullptr;
                if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
                  g_variant_get(reply, "(&s)", &value);
                } else {
                  values = g_variant_get_child_value(reply, 0);
                  g_variant_lookup(values, "root.Test.Value", "&s", &value);
                }
                r->right += g_strcmp0(value, "42") == 0;
              }
              r->pending--;
            },
            &round);
      }
      while (round.pending > 0)
        g_main_context_iteration(nullptr, TRUE);
      right += round.right;
    }
    return right;
  };

  // The allocator's and the bus connection's tables settle first.
  ASSERT_EQ(read(5000), 5000);
  long before = emulator.rss_kb();
  ASSERT_EQ(read(50000), 50000);
  long after = emulator.rss_kb();
  ASSERT_GT(before, 0);
  // 50,000 calls kept at a few hundred bytes each would be over 20 MB.
  EXPECT_LT(after - before, 3 * 1024) << "RSS " << before << " kB -> " << after << " kB";
  RecordProperty("rss_kb", std::to_string(before) + " -> " + std::to_string(after));
  EXPECT_EQ(emulator.stop(), 0);
  kivtest::expect_no_logs();
}

} // namespace
