// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulator's framework as other services rely on it: faults that are
// used up or scoped to one service, GetAll, and a service served again.
#include <gtest/gtest.h>

#include "emulator.h"
#include "kivtest.h"

namespace {

// A second service with one property, to see faults stay with their target.
class LensService : public kivemu::Service {
public:
  const char *bus_name() const override { return "com.zemb.Test.Lens"; }
  // Two objects share one interface, so a reply can show which of them was reached.
  std::vector<std::string> object_paths() const override { return {"/com/zemb/Test/Lens/1", "/com/zemb/Test/Lens/2"}; }
  const char *node_xml() const override {
    return R"(<node><interface name="com.zemb.Test.Lens">
      <method name="GetParameter"><arg direction="in" type="s"/><arg direction="out" type="s"/></method>
      <property name="Fov" type="u" access="read"/>
      <property name="Name" type="s" access="read"/>
    </interface></node>)";
  }
  // Answers with the path of the called object and ignores the argument, so lens() can tell a real
  // reply from a fault.
  GVariant *call_method(const kivemu::MethodCall &call, GError **) override {
    return g_variant_new("(s)", call.object_path.c_str());
  }
  // Fov depends on the object, 90 for Lens/1 and 45 for Lens/2; the other declared property, Name,
  // is the same for both.
  GVariant *get_property(const std::string &path, const std::string &, const std::string &property, GError **) override {
    if (property == "Fov")
      return g_variant_new_uint32(path == "/com/zemb/Test/Lens/1" ? 90 : 45);
    return g_variant_new_string("wide");
  }
};

class EmulatorTest : public kivtest::CameraTest {
protected:
  kivemu::Camera::Options camera_options() override {
    kivemu::Camera::Options options;
    options.extra_services = [](kivemu::Camera &) {
      std::vector<std::unique_ptr<kivemu::Service>> s;
      s.push_back(std::make_unique<LensService>());
      return s;
    };
    return options;
  }
  // The base comes first because the client needs a bus to connect to. This is a connection of its
  // own, not GLib's shared one, so closing it in TearDown leaves the library's connection alone.
  // MESSAGE_BUS_CONNECTION makes it register with the bus daemon, which gives it the unique name
  // that a later test compares with the recorded sender.
  void SetUp() override {
    kivtest::CameraTest::SetUp();
    g_autoptr(GError) error = nullptr;
    client = g_dbus_connection_new_for_address_sync(
        kivtest::bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(client, nullptr) << error->message;
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so client may still be null here.
    if (client != nullptr) {
      g_dbus_connection_close_sync(client, nullptr, nullptr);
      g_object_unref(client);
    }
    kivtest::CameraTest::TearDown();
  }
  // The reply printed, or the D-Bus error name.
  std::string call(const char *bus, const char *path, const char *iface, const char *method, GVariant *args) {
    g_autoptr(GError) error = nullptr;
    // The call takes over args when it is floating, as a fresh g_variant_new result is. No reply
    // type is demanded, so a fault with an odd type is printed and not turned into an error; the
    // wait ends after 5000 ms.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(client, bus, path, iface, method, args, nullptr,
                                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
      // An error that arises on this side, such as a time-out, has no remote name, and its message
      // is returned instead. Either text is copied into the returned string before name and error
      // are freed.
      g_autofree gchar *name = g_dbus_error_get_remote_error(error);
      return name != nullptr ? name : error->message;
    }
    g_autofree gchar *text = g_variant_print(reply, FALSE);
    return text;
  }
  std::string get_parameter() {
    return call("com.zemb.PolicyKitDurvik", "/com/zemb/PolicyKitDurvik", "com.zemb.PolicyKitDurvik", "GetParameter",
                g_variant_new("(s)", "root.PTZ.NbrOfCameras"));
  }
  std::string lens(const char *path = "/com/zemb/Test/Lens/1") {
    return call("com.zemb.Test.Lens", path, "com.zemb.Test.Lens", "GetParameter", g_variant_new("(s)", "x"));
  }
  GDBusConnection *client = nullptr;
};

TEST_F(EmulatorTest, FaultUsedUpAfterItsCount) {
  // once(2) lets the fault answer two calls, after which the third reaches the real parameter. The
  // record holds three calls, so a call answered by a fault is counted too.
  camera->inject("GetParameter", kivemu::Fault::error("com.zemb.Test.Error.Busy").once(2));
  EXPECT_EQ(get_parameter(), "com.zemb.Test.Error.Busy");
  EXPECT_EQ(get_parameter(), "com.zemb.Test.Error.Busy");
  EXPECT_EQ(get_parameter(), "('1',)");
  EXPECT_EQ(camera->calls("GetParameter").size(), 3u);
}

TEST_F(EmulatorTest, FaultScopedToOneServiceLeavesTheOthers) {
  // The third argument ties the fault to one bus name. Both services have a method called
  // GetParameter, so the method name alone would not keep them apart.
  camera->inject("GetParameter", kivemu::Fault::error("com.zemb.Test.Error.Busy"), "com.zemb.Test.Lens");
  EXPECT_EQ(lens(), "com.zemb.Test.Error.Busy");
  EXPECT_EQ(get_parameter(), "('1',)");
  // A fault for every service covers both.
  camera->inject("GetParameter", kivemu::Fault::reply(g_variant_new("(i)", 5)));
  EXPECT_EQ(get_parameter(), "(5,)");
  // Both faults now match this call, and the scoped one injected earlier still answers it: Busy,
  // not (5,).
  EXPECT_EQ(lens(), "com.zemb.Test.Error.Busy");
  // Drops the scoped and the general fault together; Lens/2 then answers with its own path again.
  camera->clear_faults();
  EXPECT_EQ(lens("/com/zemb/Test/Lens/2"), "('/com/zemb/Test/Lens/2',)");
}

TEST_F(EmulatorTest, GetAllAndTheServiceServedAgain) {
  const char *props = "org.freedesktop.DBus.Properties";
  EXPECT_EQ(
      call("com.zemb.Test.Lens", "/com/zemb/Test/Lens/2", props, "GetAll", g_variant_new("(s)", "com.zemb.Test.Lens")),
      "({'Fov': <uint32 45>, 'Name': <'wide'>},)");
  ASSERT_TRUE(camera->set_present("com.zemb.Test.Lens", false));
  // With the name gone the bus daemon itself refuses the call, so the service does not see it.
  // That is why the record below holds two calls, GetAll and the one after the return, although
  // three were made.
  EXPECT_EQ(lens(), "org.freedesktop.DBus.Error.ServiceUnknown");
  ASSERT_TRUE(camera->set_present("com.zemb.Test.Lens", true));
  EXPECT_EQ(lens(), "('/com/zemb/Test/Lens/1',)");
  EXPECT_FALSE(camera->set_present("com.zemb.No.Such", false));
  auto calls = camera->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "GetAll");
  EXPECT_EQ(calls[0].sender, g_dbus_connection_get_unique_name(client));
}

TEST_F(EmulatorTest, SetParameterRefusalsAndSync) {
  const char *durvik = "com.zemb.PolicyKitDurvik";
  const char *path = "/com/zemb/PolicyKitDurvik";
  // A refused parameter still exists and keeps its value, which is checked further down:
  // NbrOfCameras stays 1 after the attempt to write 2. An unknown name gets a different error, so
  // a caller can tell the two apart.
  camera->parameters().refuse("root.PTZ.NbrOfCameras");
  EXPECT_EQ(call(durvik, path, durvik, "SetParameter", g_variant_new("(ss)", "root.PTZ.NbrOfCameras", "2")),
            "com.zemb.PolicyKitDurvik.Error.Refused");
  EXPECT_EQ(call(durvik, path, durvik, "SetParameter", g_variant_new("(ss)", "root.No.Such", "2")),
            "com.zemb.PolicyKitDurvik.Error.NoSuchParameter");
  EXPECT_EQ(call(durvik, path, durvik, "SetParameter", g_variant_new("(ss)", "root.PTZ.NbrOfSerPorts", "2")), "()");
  EXPECT_EQ(camera->parameters().get("root.PTZ.NbrOfSerPorts"), "2");
  EXPECT_EQ(camera->parameters().get("root.PTZ.NbrOfCameras"), "1");
  // Null arguments stand for an empty tuple, and the empty reply prints as (). The sync shows in
  // the counter of the parameter store.
  EXPECT_EQ(call(durvik, path, durvik, "SyncParameters", nullptr), "()");
  EXPECT_EQ(camera->parameters().syncs(), 1);
}

TEST(EmulatorStart, BadDataFileIsReported) {
  kivemu::Camera::Options options;
  options.bus_address = kivtest::bus_address();
  options.data_file = "/nonexistent/camera.conf";
  std::string error;
  EXPECT_EQ(kivemu::Camera::start(options, &error), nullptr);
  // rfind with position 0 matches at the start of the string alone, so this is a prefix test. The
  // reason after the colon is left open, and the whole text is printed if the test fails.
  EXPECT_EQ(error.rfind("cannot load /nonexistent/camera.conf: ", 0), 0u) << error;
}

} // namespace
