// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated imaging settings: per video source, read back as set, with
// their ranges; a write with anything refused changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "client_fixture.h"
#include "imaging.h"

namespace {

namespace imaging = kiv::peers::imaging;

// Reaches the imaging service over the bus and compares printed replies, so a success and a D-Bus
// error name are both plain strings. No state is prepared here: the tests count on a fresh camera
// starting with the defaults below.
class ImagingTest : public emutest::ClientTest {
protected:
  std::string imaging_call(const char *method, GVariant *args) {
    return call(imaging::bus_name, imaging::object_path, imaging::interface, method, args);
  }
  std::string settings(const char *source) { return imaging_call(imaging::get_settings, g_variant_new("(s)", source)); }
  // The dictionary text needs each value in angle brackets, which makes it a variant and the whole
  // an a{sv}; the '@' format requires exactly that type.
  std::string set(const char *source, const char *dict) {
    return imaging_call(imaging::set_settings, g_variant_new("(s@a{sv})", source, g_variant_new_parsed(dict)));
  }
};

// Compared as text, so the key order and the number form count: a double prints as 50.0, and the
// closing ",)" is how a tuple of one prints.
constexpr const char defaults[] =
    "({'Brightness': <50.0>, 'ColorSaturation': <50.0>, 'Contrast': <50.0>, 'Sharpness': <50.0>, "
    "'IrCutFilter': <'AUTO'>, 'WhiteBalanceMode': <'AUTO'>, 'WhiteBalanceCrGain': <128.0>, "
    "'WhiteBalanceCbGain': <128.0>, 'ExposureMode': <'AUTO'>, 'AutoFocusMode': <'AUTO'>, "
    "'FocusDefaultSpeed': <0.5>},)";

TEST_F(ImagingTest, SettingsAreReadBackAsSetPerSource) {
  EXPECT_EQ(settings("0"), defaults);
  EXPECT_EQ(imaging_call(imaging::get_options, g_variant_new("(s)", "1")),
            "({'Brightness': <(0.0, 100.0)>, 'ColorSaturation': <(0.0, 100.0)>, 'Contrast': <(0.0, 100.0)>, "
            "'Sharpness': <(0.0, 100.0)>, 'IrCutFilter': <['ON', 'OFF', 'AUTO']>, "
            "'WhiteBalanceMode': <['AUTO', 'MANUAL']>, 'WhiteBalanceCrGain': <(0.0, 255.0)>, "
            "'WhiteBalanceCbGain': <(0.0, 255.0)>, 'ExposureMode': <['AUTO', 'MANUAL']>, "
            "'AutoFocusMode': <['AUTO', 'MANUAL']>, 'FocusDefaultSpeed': <(0.0, 1.0)>},)");

  // Uses values at the ends of their ranges, 255.0 and 0.0, to show that both bounds are accepted.
  EXPECT_EQ(set("1", "{'Brightness': <80.0>, 'IrCutFilter': <'OFF'>, 'WhiteBalanceMode': <'MANUAL'>, "
                     "'WhiteBalanceCrGain': <255.0>, 'Sharpness': <0.0>}"),
            "()");
  // A second write naming two other settings: the reply below still holds Brightness 80.0 from the
  // first, so a write merges into the settings instead of replacing them.
  EXPECT_EQ(set("1", "{'ExposureMode': <'MANUAL'>, 'FocusDefaultSpeed': <1.0>}"), "()");
  EXPECT_EQ(settings("1"), "({'Brightness': <80.0>, 'ColorSaturation': <50.0>, 'Contrast': <50.0>, 'Sharpness': <0.0>, "
                           "'IrCutFilter': <'OFF'>, 'WhiteBalanceMode': <'MANUAL'>, 'WhiteBalanceCrGain': <255.0>, "
                           "'WhiteBalanceCbGain': <128.0>, 'ExposureMode': <'MANUAL'>, 'AutoFocusMode': <'AUTO'>, "
                           "'FocusDefaultSpeed': <1.0>},)");
  // Source "0" still has its defaults after both writes to source "1".
  EXPECT_EQ(settings("0"), defaults);
}

// The streams read the settings that change the picture in-process.
TEST_F(ImagingTest, PictureSettingsReadInProcessAreThoseSet) {
  // Filled anew by each successful call, and compared with what was set over the bus just before,
  // which ties the in-process view to the same settings.
  kivemu::PictureSettings p;
  ASSERT_TRUE(kivemu::picture_settings(*camera, "1", &p));
  EXPECT_EQ(std::make_tuple(p.brightness, p.contrast, p.saturation), std::make_tuple(50.0, 50.0, 50.0));
  ASSERT_EQ(set("1", "{'Brightness': <80.0>, 'Contrast': <20.0>, 'ColorSaturation': <0.0>}"), "()");
  ASSERT_TRUE(kivemu::picture_settings(*camera, "1", &p));
  EXPECT_EQ(std::make_tuple(p.brightness, p.contrast, p.saturation), std::make_tuple(80.0, 20.0, 0.0));
  ASSERT_TRUE(kivemu::picture_settings(*camera, "0", &p));
  EXPECT_EQ(p.brightness, 50.0);
  // Sources "0" and "1" exist; an index past them and a text that is no number are both refused by
  // the return value.
  EXPECT_FALSE(kivemu::picture_settings(*camera, "2", &p));
  EXPECT_FALSE(kivemu::picture_settings(*camera, "x", &p));
}

TEST_F(ImagingTest, RefusedWritesChangeNothing) {
  // Covers values just outside a range (100.5 against 100.0), wrong types, unknown choices and an
  // unknown key. The int32 60 would be in range as a number, but a double is required. "01" is
  // refused too, so a source is matched by its exact text and not by its numeric value.
  struct {
    const char *source, *dict, *error;
  } cases[] = {
      {"0", "{'Brightness': <100.5>}", imaging::invalid_setting_error},
      {"0", "{'Contrast': <-1.0>}", imaging::invalid_setting_error},
      {"0", "{'WhiteBalanceCbGain': <256.0>}", imaging::invalid_setting_error},
      {"0", "{'Brightness': <'bright'>}", imaging::invalid_setting_error},
      {"0", "{'Brightness': <int32 60>}", imaging::invalid_setting_error},
      {"0", "{'IrCutFilter': <'DIM'>}", imaging::invalid_setting_error},
      {"0", "{'ExposureMode': <1.0>}", imaging::invalid_setting_error},
      {"0", "{'Gamma': <1.0>}", imaging::invalid_setting_error},
      // The first is valid, the second is not: neither is set.
      {"0", "{'Brightness': <10.0>, 'Sharpness': <101.0>}", imaging::invalid_setting_error},
      {"2", "{'Brightness': <10.0>}", imaging::no_such_source_error},
      {"01", "{'Brightness': <10.0>}", imaging::no_such_source_error},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.dict);
    EXPECT_EQ(set(c.source, c.dict), c.error);
  }
  // One check after all the cases is enough, since a value let through by any write to "0" would
  // remain and show here.
  EXPECT_EQ(settings("0"), defaults);
  EXPECT_EQ(settings("2"), imaging::no_such_source_error);
}

} // namespace
