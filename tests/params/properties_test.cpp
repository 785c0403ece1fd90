// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading and writing single properties of a device service.
#include <gtest/gtest.h>

#include <map>

#include "common/holders.h"
#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

// Reads and writes single D-Bus properties of a small door service that the emulator serves. Reads
// end in get_property and writes in set_property; both use one static map, which the fixture fills
// while it builds the camera options and the tests inspect through stored. The tests check that a
// read returns the bare value, that a write takes over its argument tuple on success and on
// failure, and that a call which fails logs one line.
constexpr const char bus[] = "com.zemb.Test.Door";
constexpr const char path[] = "/com/zemb/Test/Door/1";
constexpr const char iface[] = "com.zemb.Test.Door";

// A service with a read-write, a read-only and a write-only property.
class DoorService : public kivemu::Service {
public:
  const char *bus_name() const override { return bus; }
  std::vector<std::string> object_paths() const override { return {path}; }
  const char *node_xml() const override {
    return R"(<node><interface name="com.zemb.Test.Door">
      <property name="Name" type="s" access="readwrite"/>
      <property name="Trig" type="ay" access="readwrite"/>
      <property name="Count" type="u" access="read"/>
      <property name="Code" type="s" access="write"/>
    </interface></node>)";
  }
  GVariant *call_method(const kivemu::MethodCall &, GError **error) override {
    g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No methods");
    return nullptr;
  }
  // Count is a constant, the rest comes from the map. The added reference goes to the caller and
  // the map keeps its own. at() throws for a missing key, so a readable property needs an entry
  // before it is asked for; Code has none at the start, but as a write-only property it is refused
  // before it gets here.
  GVariant *get_property(const std::string &, const std::string &, const std::string &property, GError **) override {
    std::lock_guard lock(mutex);
    if (property == "Count")
      return g_variant_new_uint32(3);
    return g_variant_ref(values.at(property).get());
  }
  // Stores whatever arrives. There is no check of access or type here: the failure cases for Count
  // and for a number written to Name expect such writes to be refused earlier.
  bool set_property(const std::string &, const std::string &, const std::string &property, GVariant *value,
                    GError **) override {
    std::lock_guard lock(mutex);
    values[property] = kivemu::hold(value);
    return true;
  }
  // The test blocks in a library call while the service answers in the same process, so the two
  // sides run on different threads and must hold this mutex to touch values.
  static inline std::mutex mutex;
  // Static, because the camera owns the service object and the tests have no pointer to it. The
  // map therefore outlives a single test and has to be reset by the fixture.
  static inline std::map<std::string, kivemu::VariantPtr> values;
};

class PropertiesTest : public kivtest::CameraTest {
protected:
  kivemu::Camera::Options camera_options() override {
    std::lock_guard lock(DoorService::mutex);
    // Starts from known values, so a write made by one test, such as Trig set to open, does not
    // reach the next.
    DoorService::values.clear();
    DoorService::values["Name"] = kivemu::hold(g_variant_new_string("front door"));
    DoorService::values["Trig"] = kivemu::hold(g_variant_new_bytestring("closed"));
    kivemu::Camera::Options options;
    options.extra_services = [](kivemu::Camera &) {
      std::vector<std::unique_ptr<kivemu::Service>> s;
      s.push_back(std::make_unique<DoorService>());
      return s;
    };
    return options;
  }
  void TearDown() override {
    // The base goes first: get_property throws when an entry is missing, so the map must not be
    // emptied while the service can still answer.
    kivtest::CameraTest::TearDown();
    std::lock_guard lock(DoorService::mutex);
    DoorService::values.clear();
  }
  static std::string stored(const std::string &property) {
    std::lock_guard lock(DoorService::mutex);
    // Printing with type annotations keeps types apart: a byte string shows as b'open' and a plain
    // string as 'front door'.
    g_autofree gchar *text = g_variant_print(DoorService::values.at(property).get(), TRUE);
    return text;
  }
};

// Takes over the caller's reference and releases it after printing, so the result of a read can be
// passed in directly. NULL is allowed and gives (null).
std::string printed(GVariant *value) {
  if (value == nullptr)
    return "(null)";
  g_autofree gchar *text = g_variant_print(value, TRUE);
  g_variant_unref(value);
  return text;
}

TEST_F(PropertiesTest, GetUnboxesTheValue) {
  // The reply to Get holds the value inside a variant box, which would print as <'front door'>.
  // The missing angle brackets show that the library has taken it out.
  EXPECT_EQ(printed(kiv_util_get_dbus_parameter(bus, path, iface, "Name")), "'front door'");
  EXPECT_EQ(printed(kiv_util_get_dbus_parameter(bus, path, iface, "Count")), "uint32 3");
  EXPECT_EQ(printed(kiv_util_get_dbus_parameter(bus, path, iface, "Trig")), "b'closed'");
  auto calls = camera->calls("Get");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].interface, "org.freedesktop.DBus.Properties");
  EXPECT_EQ(calls[0].object_path, path);
  EXPECT_EQ(calls[0].args, "('com.zemb.Test.Door', 'Name')");
  kivtest::expect_no_logs();
}

// The logged line names the object path and the property before the reason. The first two cases
// need no fault because the request itself is refused; the last two send replies without the
// variant box that Get promises.
TEST_F(PropertiesTest, GetFailuresLogOneWarning) {
  struct Case {
    const char *what;
    const char *interface;
    const char *property;
    std::function<void()> arrange;
    const char *line;
  } cases[] = {
      {"no such property", iface, "Colour", [] {},
       "kivutil dbus get: /com/zemb/Test/Door/1 Colour error: GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: "
       "No such property “Colour”"},
      {"write-only property", iface, "Code", [] {},
       "kivutil dbus get: /com/zemb/Test/Door/1 Code error: GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: "
       "Property “Code” is not readable"},
      {"remote error", iface, "Name",
       [&] { camera->inject("Get", kivemu::Fault::error("com.zemb.Test.Error.Busy", "Door is busy")); },
       "kivutil dbus get: /com/zemb/Test/Door/1 Name error: GDBus.Error:com.zemb.Test.Error.Busy: Door is busy"},
      {"service absent", iface, "Name", [&] { ASSERT_TRUE(camera->set_present(bus, false)); },
       "kivutil dbus get: /com/zemb/Test/Door/1 Name error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: "
       "The name com.zemb.Test.Door was not provided by any .service files"},
      {"reply not boxed", iface, "Name",
       [&] { camera->inject("Get", kivemu::Fault::reply(g_variant_new("(s)", "front door"))); },
       "kivutil dbus get: /com/zemb/Test/Door/1 Name error: Unexpected reply type '(s)'"},
      {"empty reply", iface, "Name", [&] { camera->inject("Get", kivemu::Fault::reply(g_variant_new("()"))); },
       "kivutil dbus get: /com/zemb/Test/Door/1 Name error: Unexpected reply type '()'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(kiv_util_get_dbus_parameter(bus, path, c.interface, c.property), nullptr);
    // Exactly one warning is expected, at a level that differs from the LOG_USER lines of the
    // parameter reads.
    kivtest::expect_logs({{G_LOG_LEVEL_WARNING, c.line}});
    camera->clear_faults();
    ASSERT_TRUE(camera->set_present(bus, true));
  }
}

TEST_F(PropertiesTest, GetRefusesBadArguments) {
  EXPECT_EQ(kiv_util_get_dbus_parameter(nullptr, path, iface, "Name"), nullptr);
  EXPECT_EQ(kiv_util_get_dbus_parameter(bus, path, iface, nullptr), nullptr);
  // A malformed path is not a null pointer, so it passes the preconditions and is caught by a
  // later check, which logs a warning and not a critical message. Like the null arguments it stops
  // the call before anything is sent.
  EXPECT_EQ(kiv_util_get_dbus_parameter(bus, "not a path", iface, "Name"), nullptr);
  kivtest::expect_logs({
      {G_LOG_LEVEL_CRITICAL, "kiv_util_get_dbus_parameter: assertion 'bus_name != NULL' failed"},
      {G_LOG_LEVEL_CRITICAL, "kiv_util_get_dbus_parameter: assertion 'property_name != NULL' failed"},
      {G_LOG_LEVEL_WARNING,
       "kivutil dbus get: not a path Name error: Invalid bus name, object path, interface or property name"},
  });
  EXPECT_TRUE(camera->calls().empty());
}

// The tuple is floating when passed; the test keeps a reference of its own
// to see that the function sank (and released) it on every path.
struct Tuple {
  // g_variant_ref adds a reference and leaves the floating mark in place, so the variant holds
  // two: the floating one meant for the function and the one kept in held. The member order
  // matters, because value is initialised from held.
  explicit Tuple(GVariant *floating) : held(g_variant_ref(floating)), value(held.get()) {}
  // Sinking the floating reference clears the mark. held keeps the variant alive, so the question
  // is still valid after the function has released its share.
  bool consumed() const { return !g_variant_is_floating(value); }
  kiv::variant_unique held;
  GVariant *value;
};

TEST_F(PropertiesTest, SetStoresTheValueAndConsumesTheTuple) {
  Tuple t(g_variant_new("(ssv)", iface, "Trig", g_variant_new_bytestring("open")));
  EXPECT_TRUE(kiv_util_set_dbus_parameter(bus, path, t.value));
  EXPECT_TRUE(t.consumed());
  // The service receives the value without its box, while the recorded arguments below still show
  // it as <b'open'>.
  EXPECT_EQ(stored("Trig"), "b'open'");
  auto calls = camera->calls("Set");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, "('com.zemb.Test.Door', 'Trig', <b'open'>)");
  kivtest::expect_no_logs();
}

TEST_F(PropertiesTest, SetFailuresLogOneWarningAndConsumeTheTuple) {
  struct Case {
    const char *what;
    // A function and not a ready variant, so that a fresh floating tuple is made when its case
    // runs.
    std::function<GVariant *()> tuple;
    std::function<void()> arrange;
    const char *line;
  } cases[] = {
      {"wrong interface",
       [] { return g_variant_new("(ssv)", "com.zemb.Test.Window", "Name", g_variant_new_string("x")); }, [] {},
       "kivutil dbus set: com.zemb.Test.Door /com/zemb/Test/Door/1 error: "
       "GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: No such interface “com.zemb.Test.Window”"},
      {"read-only property", [] { return g_variant_new("(ssv)", iface, "Count", g_variant_new_uint32(4)); }, [] {},
       "kivutil dbus set: com.zemb.Test.Door /com/zemb/Test/Door/1 error: "
       "GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: Property “Count” is not writable"},
      {"wrong value type", [] { return g_variant_new("(ssv)", iface, "Name", g_variant_new_int32(4)); }, [] {},
       "kivutil dbus set: com.zemb.Test.Door /com/zemb/Test/Door/1 error: "
       "GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: Error setting property “Name”: Expected type “s” but "
       "got “i”"},
      {"remote error", [] { return g_variant_new("(ssv)", iface, "Name", g_variant_new_string("x")); },
       [&] { camera->inject("Set", kivemu::Fault::error("com.zemb.Test.Error.Busy", "Door is busy")); },
       "kivutil dbus set: com.zemb.Test.Door /com/zemb/Test/Door/1 error: "
       "GDBus.Error:com.zemb.Test.Error.Busy: Door is busy"},
      {"service absent", [] { return g_variant_new("(ssv)", iface, "Name", g_variant_new_string("x")); },
       [&] { ASSERT_TRUE(camera->set_present(bus, false)); },
       "kivutil dbus set: com.zemb.Test.Door /com/zemb/Test/Door/1 error: "
       "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name com.zemb.Test.Door was not provided by any "
       ".service files"},
      {"not a tuple", [] { return g_variant_new_string("x"); }, [] {},
       "kivutil dbus set: com.zemb.Test.Door /com/zemb/Test/Door/1 error: "
       "Invalid bus name, object path or argument tuple"},
  };
  // A failed write must use up its tuple just as a successful one does, because the caller passes
  // a floating reference and has nothing left to release. This includes the last case, where the
  // argument is a plain string and the call is turned down before it is sent.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    Tuple t(c.tuple());
    EXPECT_FALSE(kiv_util_set_dbus_parameter(bus, path, t.value));
    EXPECT_TRUE(t.consumed());
    kivtest::expect_logs({{G_LOG_LEVEL_WARNING, c.line}});
    camera->clear_faults();
    ASSERT_TRUE(camera->set_present(bus, true));
  }
  // Several cases tried to write Name, with the string x or the number 4, and none of them may
  // have reached the map.
  EXPECT_EQ(stored("Name"), "'front door'");
}

// The null checks log a critical message and return early, but the tuple has to be consumed on
// that path too. A second tuple is built for the second call, since the first has already lost its
// floating mark.
TEST_F(PropertiesTest, SetWithNullTargetConsumesTheTuple) {
  Tuple a(g_variant_new("(ssv)", iface, "Name", g_variant_new_string("x")));
  EXPECT_FALSE(kiv_util_set_dbus_parameter(nullptr, path, a.value));
  EXPECT_TRUE(a.consumed());
  Tuple b(g_variant_new("(ssv)", iface, "Name", g_variant_new_string("x")));
  EXPECT_FALSE(kiv_util_set_dbus_parameter(bus, nullptr, b.value));
  EXPECT_TRUE(b.consumed());
  kivtest::expect_logs({
      {G_LOG_LEVEL_CRITICAL, "kiv_util_set_dbus_parameter: assertion 'bus_name != NULL' failed"},
      {G_LOG_LEVEL_CRITICAL, "kiv_util_set_dbus_parameter: assertion 'object_path != NULL' failed"},
  });
  EXPECT_TRUE(camera->calls().empty());
}

} // namespace
