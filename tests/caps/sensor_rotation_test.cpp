// SPDX-License-Identifier: LGPL-2.1-or-later
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "kivtest.h"
#include "kivutil.h"

namespace {

// Checks kiv_util_sensor_rotation_supported() against a lens service that the system bus starts on
// demand. Each test first calls install_lens_service(), which changes the activation file, ends
// any running instance and reloads the bus, so the next lookup sees exactly the chosen setup. The
// arguments written into the file decide how the started program behaves. The fixture removes the
// file after each test.
constexpr const char lens_name[] = "com.zemb.M12LensSelectionFov";

// Errors are dropped, so nullptr is the only sign of failure. The caller owns the reply, and a
// floating args is consumed by the call.
GVariant *bus_call(const char *method, GVariant *args) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// Installs (or, with args == nullptr, removes) the lens service's activation
// file, ends a running instance and makes the bus read its service directory.
void install_lens_service(const char *args) {
  std::string file = kivtest::bus_service_dir() + "/" + lens_name + ".service";
  if (args != nullptr) {
    std::string exec = std::string(g_getenv("KIV_BUILD_ROOT")) + "/emulator/kiv-lens-selection";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ReloadConfig makes the bus read it.
    std::ofstream(file) << "[D-BUS Service]\nName=" << lens_name << "\nExec=" << exec << " " << args << "\n";
  } else {
    std::filesystem::remove(file);
  }
  // This query does not start the service. When nobody owns the name it fails, bus_call() gives
  // nullptr and the whole stop step is skipped.
  if (g_autoptr(GVariant) pid = bus_call("GetConnectionUnixProcessID", g_variant_new("(s)", lens_name))) {
    guint32 p;
    g_variant_get(pid, "(u)", &p);
    // Only an instance that the bus started; never this process.
    ASSERT_NE(static_cast<pid_t>(p), getpid()) << "the lens service is served in this process";
    kill(static_cast<pid_t>(p), SIGTERM);
    // Wait until the bus has seen the owner go.
    for (int i = 0; i < 500; ++i) {
      g_autoptr(GVariant) has = bus_call("NameHasOwner", g_variant_new("(s)", lens_name));
      gboolean owned = FALSE;
      if (has != nullptr)
        g_variant_get(has, "(b)", &owned);
      // A failed query leaves owned FALSE and also ends the wait, which otherwise lasts about 5 s
      // (500 rounds of 10 ms).
      if (!owned)
        break;
      g_usleep(10000);
    }
  }
  g_autoptr(GVariant) reloaded = bus_call("ReloadConfig", nullptr);
  ASSERT_NE(reloaded, nullptr);
}

class SensorRotationTest : public testing::Test {
protected:
  void TearDown() override { install_lens_service(nullptr); }
};

TEST_F(SensorRotationTest, ServiceNotInstalled) {
  install_lens_service(nullptr);
  EXPECT_FALSE(kiv_util_sensor_rotation_supported());
  kivtest::expect_no_logs();
}

TEST_F(SensorRotationTest, ActivatedServiceIsAskedForTheProperty) {
  struct {
    const char *args;
    gboolean supported;
  } cases[] = {
      {"--sensor-rotation=true", TRUE},
      {"--sensor-rotation=false", TRUE}, // only the property's presence counts
      {"--sensor-rotation=absent", FALSE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    install_lens_service(c.args);
    // In the absent case the service runs as well, so FALSE there comes from the missing property
    // and not from a missing service.
    EXPECT_EQ(kiv_util_sensor_rotation_supported(), c.supported);
    // The bus started the service for the proxy.
    g_autoptr(GVariant) has = bus_call("NameHasOwner", g_variant_new("(s)", lens_name));
    ASSERT_NE(has, nullptr);
    gboolean owned = FALSE;
    g_variant_get(has, "(b)", &owned);
    EXPECT_TRUE(owned);
    kivtest::expect_no_logs();
  }
}

TEST_F(SensorRotationTest, ServiceThatFailsToStart) {
  install_lens_service("--no-such-option");
  EXPECT_FALSE(kiv_util_sensor_rotation_supported());
  std::vector<kivtest::LogRecord> logs = kivtest::take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, kivtest::LOG_USER);
  // The space after the code ends the number, so a longer code with the same leading digits would
  // not match.
  std::string want = "Failed to create a D-Bus proxy: " + std::to_string(G_DBUS_ERROR_SPAWN_CHILD_EXITED) + " ";
  EXPECT_EQ(logs[0].message.substr(0, want.size()), want) << logs[0].message;
  EXPECT_NE(logs[0].message.find(lens_name), std::string::npos) << logs[0].message;
  EXPECT_EQ(logs[0].message.back(), '\n');
}

} // namespace
