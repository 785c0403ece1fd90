// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated PTZ head on a clock the test drives: moves over time, their
// ends, limits, presets and the home position.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>

#include "client_fixture.h"
#include "kivutil.h"
#include "ptz.h"

namespace {

namespace ptz = kiv::peers::ptz;

struct Status {
  double pan = NAN, tilt = NAN, zoom = NAN;
  std::string pantilt, zoom_status;
};

class PtzTest : public emutest::ClientTest {
protected:
  void SetUp() override {
    emutest::ClientTest::SetUp();
    kivemu::set_ptz_clock(*camera, [this] { return now.load(); });
  }

  std::string head(const char *method, GVariant *args = nullptr) {
    return call(ptz::bus_name, path, ptz::interface, method, args);
  }
  Status status() {
    std::string error;
    g_autoptr(GVariant) reply = call_reply(ptz::bus_name, path, ptz::interface, ptz::get_status, nullptr, &error);
    Status s;
    if (reply == nullptr) {
      ADD_FAILURE() << error;
      return s;
    }
    const gchar *pt = nullptr, *z = nullptr;
    gint64 utc = 0;
    g_variant_get(reply, "(ddd&s&sx)", &s.pan, &s.tilt, &s.zoom, &pt, &z, &utc);
    s.pantilt = pt;
    s.zoom_status = z;
    return s;
  }
  std::string absolute(double pan, double tilt, double speed, double zoom, double zoom_speed, bool pt = true,
                       bool z = true) {
    return head(ptz::absolute_move, g_variant_new("(bdddbdd)", pt, pan, tilt, speed, z, zoom, zoom_speed));
  }
  std::string relative(double pan, double tilt, double speed, double zoom, double zoom_speed, bool pt = true,
                       bool z = true) {
    return head(ptz::relative_move, g_variant_new("(bdddbdd)", pt, pan, tilt, speed, z, zoom, zoom_speed));
  }
  std::string continuous(double pan, double tilt, double zoom, guint32 timeout_ms, bool pt = true, bool z = true) {
    return head(ptz::continuous_move, g_variant_new("(bddbdu)", pt, pan, tilt, z, zoom, timeout_ms));
  }
  void advance_ms(gint64 ms) { now += ms * 1000; }

  const std::string path = std::string(ptz::object_path_prefix) + "1";
  std::atomic<gint64> now{1000000};
};

#define EXPECT_AT(s, p, t, z) \
  do { \
    EXPECT_NEAR((s).pan, p, 1e-9); \
    EXPECT_NEAR((s).tilt, t, 1e-9); \
    EXPECT_NEAR((s).zoom, z, 1e-9); \
  } while (0)

TEST_F(PtzTest, OneHeadAsTheLibrarySeesIt) {
  // The camera's parameters say one PTZ camera with absolute moves; the head
  // serves that one and no other.
  kivtest::TempRoot root;
  root.write("/etc/sysconfig/libkivutil.conf", "[Ptz]\nStaticDigitalDriver=false\n");
  EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), 1);
  EXPECT_FALSE(kiv_util_ptz_service_disabled());
  EXPECT_FALSE(kiv_util_ptz_service_disabled_channel(0));
  EXPECT_TRUE(kiv_util_ptz_absolutemove_pantilt_supported());
  EXPECT_TRUE(kiv_util_ptz_absolutemove_zoom_supported());
  EXPECT_EQ(head(ptz::get_limits), "(-1.0, 1.0, -1.0, 1.0, 0.0, 1.0, 100)");
  EXPECT_EQ(call(ptz::bus_name, std::string(ptz::object_path_prefix) + "2", ptz::interface, ptz::get_limits),
            "org.freedesktop.DBus.Error.UnknownMethod");
  const Status s = status();
  EXPECT_AT(s, 0, 0, 0);
  EXPECT_EQ(s.pantilt, ptz::status_idle);
  EXPECT_EQ(s.zoom_status, ptz::status_idle);
  kivtest::expect_no_logs();
}

TEST_F(PtzTest, ContinuousMoveRunsUntilItsTimeoutOrStop) {
  // Pan at half speed, tilt back at a quarter, for one second; zoom named
  // with no velocity stays.
  ASSERT_EQ(continuous(0.5, -0.25, 0, 1000), "()");
  advance_ms(500);
  Status s = status();
  EXPECT_AT(s, 0.25, -0.125, 0);
  EXPECT_EQ(s.pantilt, ptz::status_moving);
  EXPECT_EQ(s.zoom_status, ptz::status_idle);
  advance_ms(600);
  s = status();
  EXPECT_AT(s, 0.5, -0.25, 0);
  EXPECT_EQ(s.pantilt, ptz::status_idle);

  // Zoom in without a time-out; a pan/tilt move left out does not stop it.
  ASSERT_EQ(continuous(0, 0, 1, 0, false, true), "()");
  advance_ms(400);
  ASSERT_EQ(continuous(-1, 0, 0, 200, true, false), "()");
  advance_ms(400);
  s = status();
  EXPECT_AT(s, 0.3, -0.25, 0.4);
  EXPECT_EQ(s.pantilt, ptz::status_idle);
  EXPECT_EQ(s.zoom_status, ptz::status_moving);
  ASSERT_EQ(head(ptz::stop, g_variant_new("(bb)", FALSE, TRUE)), "()");
  advance_ms(1000);
  s = status();
  EXPECT_AT(s, 0.3, -0.25, 0.4);
  EXPECT_EQ(s.zoom_status, ptz::status_idle);

  // Beyond the limits the head stops at them.
  ASSERT_EQ(continuous(1, 1, 0, 0), "()");
  advance_ms(10000);
  s = status();
  EXPECT_AT(s, 1, 1, 0.4);
  EXPECT_EQ(s.pantilt, ptz::status_idle);
}

TEST_F(PtzTest, AbsoluteAndRelativeMovesTravelAtTheirSpeed) {
  // A distance of 1 at half of full speed (1 unit/s) takes two seconds; zoom
  // at full speed (0.5 unit/s) too, each group on its own.
  ASSERT_EQ(absolute(0.6, 0.8, 0.5, 1, 1), "()");
  advance_ms(1000);
  Status s = status();
  EXPECT_AT(s, 0.3, 0.4, 0.5);
  EXPECT_EQ(s.pantilt, ptz::status_moving);
  EXPECT_EQ(s.zoom_status, ptz::status_moving);
  advance_ms(1001);
  s = status();
  EXPECT_AT(s, 0.6, 0.8, 1);
  EXPECT_EQ(s.pantilt, ptz::status_idle);
  EXPECT_EQ(s.zoom_status, ptz::status_idle);

  // Relative from where the head is; a target beyond the limits ends at them.
  ASSERT_EQ(relative(-0.6, 0.5, 1, -0.25, 1), "()");
  advance_ms(5000);
  EXPECT_AT(status(), 0, 1, 0.75);

  // A new move starts from where the last one has got to.
  ASSERT_EQ(absolute(1, 1, 1, 0, 1, true, false), "()");
  advance_ms(500);
  ASSERT_EQ(absolute(0, 1, 1, 0, 1, true, false), "()");
  advance_ms(500);
  EXPECT_AT(status(), 0, 1, 0.75);
}

TEST_F(PtzTest, OutOfRangeRequestsAreRefusedAndLeaveTheHead) {
  camera->parameters().set("root.PTZ.Limit.L1.MaxPan", "0.5");
  camera->parameters().set("root.PTZ.Limit.L1.MinZoom", "0.25");
  EXPECT_EQ(head(ptz::get_limits), "(-1.0, 0.5, -1.0, 1.0, 0.25, 1.0, 100)");
  struct {
    const char *what;
    std::string answer, expected;
  } cases[] = {
      {"absolute pan beyond the limit", absolute(0.6, 0, 1, 0.5, 1), ptz::invalid_position_error},
      {"absolute zoom below the limit", absolute(0, 0, 1, 0.1, 1), ptz::invalid_position_error},
      {"absolute not a number", absolute(NAN, 0, 1, 0.5, 1), ptz::invalid_position_error},
      {"absolute speed 0", absolute(0.2, 0, 0, 0.5, 1), ptz::invalid_speed_error},
      {"zoom speed above 1", absolute(0.2, 0, 1, 0.5, 1.5), ptz::invalid_speed_error},
      {"translation above 1", relative(1.5, 0, 1, 0, 1), ptz::invalid_translation_error},
      {"translation below -1", relative(0, 0, 1, -1.1, 1, false, true), ptz::invalid_translation_error},
      {"relative speed negative", relative(0.1, 0, -0.5, 0, 1), ptz::invalid_speed_error},
      {"velocity above 1", continuous(1.01, 0, 0, 0), ptz::invalid_velocity_error},
      {"zoom velocity below -1", continuous(0, 0, -2, 0, false, true), ptz::invalid_velocity_error},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.answer, c.expected);
  }
  advance_ms(5000);
  Status s = status();
  EXPECT_AT(s, 0, 0, 0);
  EXPECT_EQ(s.pantilt, ptz::status_idle);
  // A group left out is not checked.
  EXPECT_EQ(absolute(5, 5, 5, 0.5, 1, false, true), "()");

  // Without absolute zoom the head takes no absolute zoom move, but still
  // absolute pan/tilt and relative zoom.
  camera->parameters().set("root.PTZ.Support.S1.AbsoluteZoom", "false");
  EXPECT_EQ(absolute(0, 0, 1, 0.5, 1, false, true), ptz::not_supported_error);
  EXPECT_EQ(absolute(0.1, 0, 1, 0.5, 1, true, false), "()");
  EXPECT_EQ(relative(0, 0, 1, 0.1, 1, false, true), "()");
}

TEST_F(PtzTest, PresetsAreStoredRecalledAndRemoved) {
  ASSERT_EQ(absolute(0.5, -0.5, 1, 0.25, 1), "()");
  advance_ms(2000);
  EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", "", "Door")), "('1',)");
  ASSERT_EQ(absolute(-0.5, 0.5, 1, 0.75, 1), "()");
  // Not while the head moves.
  EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", "", "Window")), ptz::moving_error);
  advance_ms(2000);
  EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", "", "")), "('2',)");
  EXPECT_EQ(head(ptz::get_presets), "([('1', 'Door', 0.5, -0.5, 0.25), ('2', '2', -0.5, 0.5, 0.75)],)");

  struct {
    const char *token, *name, *error;
  } refused[] = {
      {"", "Door", ptz::preset_exists_error},
      {"2", "Door", ptz::preset_exists_error},
      {"9", "Gate", ptz::no_such_preset_error},
      {"x", "Gate", ptz::no_such_preset_error},
      {"", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ptz::invalid_preset_name_error},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(std::string(r.token) + " " + r.name);
    EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", r.token, r.name)), r.error);
  }
  // 64 characters are a name; renaming a preset to its own name is no clash.
  const std::string longest(64, 'b');
  EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", "2", longest.c_str())), "('2',)");
  EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", "2", longest.c_str())), "('2',)");

  ASSERT_EQ(head(ptz::goto_preset, g_variant_new("(sdd)", "1", 1.0, 1.0)), "()");
  advance_ms(500);
  EXPECT_EQ(status().pantilt, ptz::status_moving);
  advance_ms(2000);
  EXPECT_AT(status(), 0.5, -0.5, 0.25);
  EXPECT_EQ(head(ptz::goto_preset, g_variant_new("(sdd)", "1", 0.0, 1.0)), ptz::invalid_speed_error);

  ASSERT_EQ(head(ptz::remove_preset, g_variant_new("(s)", "1")), "()");
  EXPECT_EQ(head(ptz::remove_preset, g_variant_new("(s)", "1")), ptz::no_such_preset_error);
  EXPECT_EQ(head(ptz::goto_preset, g_variant_new("(sdd)", "1", 1.0, 1.0)), ptz::no_such_preset_error);
  // A new preset gets a new token; the head keeps at most MaxPresets.
  camera->parameters().set("root.PTZ.Limit.L1.MaxPresets", "2");
  EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", "", "Gate")), "('3',)");
  EXPECT_EQ(head(ptz::set_preset, g_variant_new("(ss)", "", "Yard")), ptz::too_many_presets_error);
  EXPECT_EQ(head(ptz::get_presets), "([('2', '" + longest + "', -0.5, 0.5, 0.75), ('3', 'Gate', 0.5, -0.5, 0.25)],)");
}

TEST_F(PtzTest, HomePosition) {
  EXPECT_EQ(head(ptz::goto_home_position, g_variant_new("(dd)", 1.0, 1.0)), ptz::no_home_position_error);
  ASSERT_EQ(absolute(-0.2, 0.4, 1, 0.6, 1), "()");
  advance_ms(2000);
  ASSERT_EQ(head(ptz::set_home_position), "()");
  ASSERT_EQ(continuous(1, -1, -1, 0), "()");
  advance_ms(3000);
  EXPECT_AT(status(), 1, -1, 0);
  ASSERT_EQ(head(ptz::goto_home_position, g_variant_new("(dd)", 0.5, 0.5)), "()");
  advance_ms(1000);
  EXPECT_EQ(status().pantilt, ptz::status_moving);
  advance_ms(5000);
  EXPECT_AT(status(), -0.2, 0.4, 0.6);
}

// The streams read where the head points in-process, from their own thread,
// while it moves; a head that does not exist has no position.
TEST_F(PtzTest, PositionReadInProcessFollowsTheMove) {
  auto read = [this](guint n, double *pan, double *tilt, double *zoom) {
    bool found = false;
    std::thread([&] { found = kivemu::ptz_position(*camera, n, pan, tilt, zoom); }).join();
    return found;
  };
  double pan = NAN, tilt = NAN, zoom = NAN;
  ASSERT_TRUE(read(1, &pan, &tilt, &zoom));
  EXPECT_EQ(std::make_tuple(pan, tilt, zoom), std::make_tuple(0.0, 0.0, 0.0));
  ASSERT_EQ(continuous(0.5, -0.5, 0.5, 0), "()");
  advance_ms(500);
  ASSERT_TRUE(read(1, &pan, &tilt, &zoom));
  EXPECT_NEAR(pan, 0.25, 1e-9);
  EXPECT_NEAR(tilt, -0.25, 1e-9);
  EXPECT_NEAR(zoom, 0.125, 1e-9);
  const Status s = status();
  EXPECT_AT(s, pan, tilt, zoom);
  EXPECT_FALSE(read(2, &pan, &tilt, &zoom));
  EXPECT_FALSE(read(0, &pan, &tilt, &zoom));
}

// On the real clock a continuous move ends by itself.
TEST_F(PtzTest, ContinuousMoveEndsOnTheRealClock) {
  kivemu::set_ptz_clock(*camera, nullptr);
  ASSERT_EQ(continuous(1, 0, 0, 30), "()");
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  Status s = status();
  while (s.pantilt == ptz::status_moving && g_get_monotonic_time() < deadline) {
    g_usleep(10000);
    s = status();
  }
  EXPECT_EQ(s.pantilt, ptz::status_idle);
  EXPECT_GT(s.pan, 0);
  EXPECT_LE(s.pan, 1);
}

} // namespace
