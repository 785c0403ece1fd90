// SPDX-License-Identifier: LGPL-2.1-or-later
// The system bus going away under a running process and coming back.
//
// GLib ends a process whose shared bus connection is closed by the peer
// (exit-on-close, on by default for g_bus_get connections): the 'closed'
// signal raises SIGTERM when the connection's main context (the default
// one, in a daemon) runs it. The library leaves that policy to the daemon:
// it never changes exit-on-close. A daemon that turns it off keeps running;
// the library then reports every call as failed while the bus is gone and
// works again once it is back, because it lets go of a closed connection
// and GLib connects afresh.
//
// This suite stops and restarts its private bus daemon, so it runs in an
// executable of its own.
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bus_control.h"
#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

constexpr const char lamp_bus[] = "com.zemb.Test.Lamp";
constexpr const char lamp_path[] = "/com/zemb/Test/Lamp/1";
constexpr const char lamp_iface[] = "com.zemb.Test.Lamp";

// A device service with one read-write property.
class LampService : public kivemu::Service {
public:
  const char *bus_name() const override { return lamp_bus; }
  std::vector<std::string> object_paths() const override { return {lamp_path}; }
  const char *node_xml() const override {
    return R"(<node><interface name="com.zemb.Test.Lamp"><property name="Level" type="u" access="readwrite"/>
              </interface></node>)";
  }
  GVariant *call_method(const kivemu::MethodCall &, GError **error) override {
    g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No methods");
    return nullptr;
  }
  GVariant *get_property(const std::string &, const std::string &, const std::string &, GError **) override {
    return g_variant_new_uint32(level);
  }
  bool set_property(const std::string &, const std::string &, const std::string &, GVariant *value, GError **) override {
    level = g_variant_get_uint32(value);
    return true;
  }
  guint32 level = 5;
};

// Reports a cause that the library hands back instead of logging it.
#define KIV_TEST_LOG(text) g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", text)

std::unique_ptr<kivemu::Camera> start_camera() {
  kivemu::Camera::Options options;
  options.bus_address = g_getenv("DBUS_SYSTEM_BUS_ADDRESS");
  options.extra_services = [](kivemu::Camera &) {
    std::vector<std::unique_ptr<kivemu::Service>> s;
    s.push_back(std::make_unique<LampService>());
    return s;
  };
  return kivtest::start_camera(options);
}

// One D-Bus call of the library: how it reports success, and the line it
// logs when the bus cannot be reached, given the connection error.
struct BusCall {
  const char *what;
  std::function<bool()> succeeds;
  int level;
  std::function<std::string(const std::string &)> line;
};

std::vector<BusCall> bus_calls() {
  return {
      // Calls that take the shared connection straight from GLib come
      // first: after a restart they must not meet the old, closed one.
      {"GetNbrPorts", [] { return kiv_get_number_of_relay_outputs() > 0; }, G_LOG_LEVEL_WARNING,
       [](const std::string &m) { return "GetNbrPorts error: " + m; }},
      {"GetStorageInfo",
       [] {
         gchar *dir = nullptr;
         g_autoptr(GError) error = nullptr;
         gboolean ok = kiv_util_get_storage_mount_dir("SD_DISK", &dir, &error);
         g_free(dir);
         // The cause goes to the caller only: no line is logged, so the
         // GError is turned into the line this table expects.
         if (!ok && error != nullptr)
           KIV_TEST_LOG(error->message);
         return ok == TRUE;
       },
       G_LOG_LEVEL_MESSAGE, [](const std::string &m) { return m; }},
      {"GetParameter",
       [] {
         gboolean na = TRUE;
         g_autofree gchar *v = kiv_util_get_parameter_or_na("root.PTZ.NbrOfCameras", &na);
         return v != nullptr && std::string(v) == "1" && !na;
       },
       kivtest::LOG_USER, [](const std::string &m) { return m; }},
      {"GetParameters",
       [] {
         const gchar *names[] = {"root.PTZ.NbrOfCameras", nullptr};
         GVariant *v = kiv_util_get_parameters(names);
         if (v != nullptr)
           g_variant_unref(v);
         return v != nullptr;
       },
       kivtest::LOG_USER, [](const std::string &m) { return m; }},
      {"value list",
       [] {
         g_autofree gchar *v = kiv_prm_read_validate("root.PTZ.NbrOfCameras", "1", "2", nullptr);
         return v != nullptr && std::string(v) == "1";
       },
       kivtest::LOG_USER, [](const std::string &m) { return m; }},
      {"property Get",
       [] {
         GVariant *v = kiv_util_get_dbus_parameter(lamp_bus, lamp_path, lamp_iface, "Level");
         bool ok = v != nullptr && g_variant_get_uint32(v) == 5;
         if (v != nullptr)
           g_variant_unref(v);
         return ok;
       },
       G_LOG_LEVEL_WARNING,
       [](const std::string &m) { return "kivutil dbus get: " + std::string(lamp_path) + " Level error: " + m; }},
      {"property Set",
       [] {
         return kiv_util_set_dbus_parameter(
                    lamp_bus, lamp_path, g_variant_new("(ssv)", lamp_iface, "Level", g_variant_new_uint32(5))) == TRUE;
       },
       G_LOG_LEVEL_WARNING,
       [](const std::string &m) {
         return "kivutil dbus set: " + std::string(lamp_bus) + " " + lamp_path + " error: " + m;
       }},
      // The lens-selection service, started by the bus (see SetUpTestSuite).
      {"sensor rotation", [] { return kiv_util_sensor_rotation_supported() == TRUE; }, kivtest::LOG_USER,
       [](const std::string &m) {
         return "Failed to create a D-Bus proxy: " + std::to_string(G_IO_ERROR_NOT_FOUND) + " " + m + "\n";
       }},
  };
}

BusCall parameter_read() {
  for (BusCall &c : bus_calls())
    if (std::string(c.what) == "GetParameter")
      return c;
  return {};
}

class BusRestart : public testing::Test {
protected:
  static void SetUpTestSuite() {
    reltest::use_plain_bus_address();
    std::string exec = std::string(g_getenv("KIV_BUILD_ROOT")) + "/emulator/kiv-lens-selection";
    std::ofstream(kivtest::bus_service_dir() + "/com.zemb.M12LensSelectionFov.service")
        << "[D-BUS Service]\nName=com.zemb.M12LensSelectionFov\nExec=" << exec << " --sensor-rotation=true\n";
  }
};

void expect_all_work() {
  for (const BusCall &c : bus_calls()) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.succeeds());
    kivtest::expect_no_logs();
  }
}

// The shared connection's object, watched without holding it.
struct Watched {
  GDBusConnection *connection = nullptr;
  Watched() {
    GDBusConnection *c = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    connection = c;
    g_object_add_weak_pointer(G_OBJECT(c), reinterpret_cast<gpointer *>(&connection));
    g_object_unref(c);
  }
  ~Watched() {
    if (connection != nullptr)
      g_object_remove_weak_pointer(G_OBJECT(connection), reinterpret_cast<gpointer *>(&connection));
  }
};

TEST_F(BusRestart, CallsFailWhileTheBusIsGoneAndWorkWhenItIsBack) {
  // What a daemon that outlives its bus does, on its running main loop.
  kivtest::MainLoopThread loop(g_main_context_default());
  auto camera = start_camera();
  ASSERT_NE(camera, nullptr);
  expect_all_work();
  // The setting belongs to the connection: a daemon sets it on every new
  // shared connection, here on the one that the library now keeps.
  Watched shared;
  ASSERT_NE(shared.connection, nullptr) << "the library keeps the shared connection between calls";
  g_dbus_connection_set_exit_on_close(shared.connection, FALSE);

  camera.reset();
  reltest::stop_bus();
  for (int i = 0; i < 500 && shared.connection != nullptr && !g_dbus_connection_is_closed(shared.connection); ++i)
    g_usleep(10000);
  // The first call finds the connection closed and lets go of it; it fails
  // on the closed connection or on the missing socket, whichever GLib meets.
  EXPECT_FALSE(parameter_read().succeeds());
  std::vector<kivtest::LogRecord> first = kivtest::take_logs();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].message == "The connection is closed" ||
              first[0].message == "Could not connect: No such file or directory")
      << first[0].message;
  for (int i = 0; i < 500 && shared.connection != nullptr; ++i)
    g_usleep(10000);
  ASSERT_EQ(shared.connection, nullptr) << "the closed connection is still held: no new one can be made";

  const std::string no_bus = "Could not connect: No such file or directory";
  for (const BusCall &c : bus_calls()) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.succeeds());
    kivtest::expect_logs({{c.level, c.line(no_bus)}});
  }

  reltest::start_bus();
  camera = start_camera();
  ASSERT_NE(camera, nullptr);
  expect_all_work();
}

// After a restart, calls that take the shared connection from GLib work
// again at once, without a parameter read first: the library does not keep
// the closed connection alive.
TEST_F(BusRestart, DirectCallsWorkAgainWithoutAParameterReadFirst) {
  kivtest::MainLoopThread loop(g_main_context_default());
  auto camera = start_camera();
  ASSERT_NE(camera, nullptr);
  expect_all_work();
  {
    Watched shared;
    ASSERT_NE(shared.connection, nullptr);
    g_dbus_connection_set_exit_on_close(shared.connection, FALSE);
    camera.reset();
    reltest::stop_bus();
    for (int i = 0; i < 500 && shared.connection != nullptr; ++i)
      g_usleep(10000);
    EXPECT_EQ(shared.connection, nullptr) << "the closed connection is still held";
  }
  reltest::start_bus();
  camera = start_camera();
  ASSERT_NE(camera, nullptr);
  expect_all_work();
}

// With GLib's default, the process ends when the bus goes: run in a child
// process of its own, with its own bus.
TEST_F(BusRestart, DefaultExitOnCloseEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        kivtest::MainLoopThread loop(g_main_context_default());
        auto camera = start_camera();
        if (camera == nullptr || !parameter_read().succeeds())
          _exit(2);
        camera.reset();
        reltest::stop_bus_for_good();
        // SIGTERM arrives from the main loop thread.
        g_usleep(10ul * G_USEC_PER_SEC);
        _exit(3);
      },
      testing::KilledBySignal(SIGTERM), "");
}

} // namespace
