// SPDX-License-Identifier: LGPL-2.1-or-later
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "caps/caps.h"
#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

using params = std::map<std::string, std::string>;
using strings = std::vector<std::string>;

// Drives the audio and PTZ capability queries against an emulated camera whose parameters each
// test sets, and checks both the answers and which parameters were read to reach them. The PTZ
// answers also depend on the library's configuration file below the temporary root. The camera
// count is cached across calls, so a test that changes it must reset the cache before the next
// query. Parameters are loaded first, then the record of calls is emptied, then the library is
// asked, and the parameters are removed again.
constexpr const char library_conf[] = "/etc/sysconfig/libkivutil.conf";
constexpr const char no_static[] = "[Ptz]\nStaticDigitalDriver=false\n";
constexpr const char with_static[] = "[Ptz]\nStaticDigitalDriver=true\n";

// A camera that starts without any parameter; each test sets its own.
class CapsTest : public kivtest::CameraTest {
protected:
  // Uses root, a member of this class, so it can run only once the fixture is constructed.
  kivemu::Camera::Options camera_options() override {
    root.write("/camera.conf", "");
    kivemu::Camera::Options o;
    o.data_file = root.under("/camera.conf");
    return o;
  }
  void SetUp() override {
    CameraTest::SetUp();
    // The cached count outlives a single test; without the reset a test could see the number of
    // cameras of the one before.
    kiv::caps::reset_camera_count();
  }
  void TearDown() override {
    kiv::caps::reset_camera_count();
    // Each test has to account for its expected warnings itself, because any log still pending
    // here fails it.
    kivtest::expect_no_logs();
    CameraTest::TearDown();
  }
  void load(const params &p) {
    for (const auto &[k, v] : p)
      camera->parameters().set(k, v);
    // Drops what was recorded so far, so that a following reads() starts from the library's own
    // calls.
    camera->clear_calls();
  }
  // Removes just the names in p; a parameter given through set() has to be removed by the test
  // itself.
  void unload(const params &p) {
    for (const auto &[k, v] : p)
      camera->parameters().remove(k);
    camera->clear_calls();
  }
  void set(const std::string &k, const std::string &v) { camera->parameters().set(k, v); }
  void remove(const std::string &k) { camera->parameters().remove(k); }
  // The parameters read since the last look, in order.
  strings reads() {
    strings names;
    for (const kivemu::Call &c : camera->calls("GetParameter")) {
      std::string a = c.args; // "('name',)"
      // The name sits between a prefix of two characters and a suffix of three: "('abc',)" has 8
      // characters, and substr(2, 3) gives "abc". Text of five characters or fewer is kept whole,
      // which also keeps the subtraction from wrapping.
      names.push_back(a.size() > 5 ? a.substr(2, a.size() - 5) : a);
    }
    // Emptying the record makes the next call return later reads only; it drops calls of other
    // methods too.
    camera->clear_calls();
    return names;
  }
  kivtest::TempRoot root;
};

// Audio counts as enabled only when both parameters say "yes", in any case of letters; a missing
// or empty one means disabled.
TEST_F(CapsTest, Audio) {
  struct {
    const char *audio, *support; // nullptr: not available
    gboolean disabled;
  } cases[] = {
      {"yes", "yes", FALSE},  {"YES", "Yes", FALSE}, {"no", "yes", TRUE}, {nullptr, "yes", TRUE},
      {"yes", nullptr, TRUE}, {"yes", "no", TRUE},   {"", "yes", TRUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.audio ? c.audio : "-") + "/" + (c.support ? c.support : "-"));
    params p;
    if (c.audio)
      p["root.Properties.Audio.Audio"] = c.audio;
    if (c.support)
      p["root.AudioSource.A0.AudioSupport"] = c.support;
    load(p);
    reads();
    EXPECT_EQ(kiv_util_audio_service_disabled(), c.disabled);
    // A read of a missing parameter is recorded as well: "yes" with no support parameter gives two
    // names, while "no" stops after one.
    strings names = reads();
    // The support parameter is read only after the audio parameter said "yes".
    EXPECT_EQ(names.size(), c.audio && g_ascii_strcasecmp(c.audio, "yes") == 0 ? 2u : 1u);
    unload(p);
  }
}

// The second answer stays 2 although the parameter now says 3, and the record shows a single read
// for both calls.
TEST_F(CapsTest, CameraCountIsReadOnce) {
  set("root.PTZ.NbrOfCameras", "2");
  EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), 2);
  set("root.PTZ.NbrOfCameras", "3");
  EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), 2);
  EXPECT_EQ(reads(), strings{"root.PTZ.NbrOfCameras"});
  remove("root.PTZ.NbrOfCameras");
}

TEST_F(CapsTest, CameraCountValues) {
  // The count is read as decimal: "010" is 10, and "0x2" stops at the 'x' and gives 0 without a
  // warning. 4294967298 is 2^32 + 2, of which the low 32 bits leave 2. Text with no leading number
  // is logged, a missing parameter is not.
  struct {
    const char *value; // nullptr: not available
    gint count;
    bool logged;
  } cases[] = {
      {nullptr, 0, false}, {"abc", 0, true},         {"2", 2, false}, {"010", 10, false},
      {"0x2", 0, false},   {"4294967298", 2, false}, {"", 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(not available)");
    // Without this the 0 of the first case would be served to all the later ones.
    kiv::caps::reset_camera_count();
    if (c.value)
      set("root.PTZ.NbrOfCameras", c.value);
    EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), c.count);
    // Asked twice on purpose of the read count below: the second answer must come from the cache,
    // even when the first read failed.
    EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), c.count);
    EXPECT_EQ(reads().size(), 1u) << "a failed read is cached too";
    if (c.logged)
      kivtest::expect_logs({{G_LOG_LEVEL_WARNING, "Failed to get number of cameras"}});
    else
      kivtest::expect_no_logs();
    remove("root.PTZ.NbrOfCameras");
  }
}

// A count of -1 is not kept as a cached value: the second call reads the parameter again and sees
// 1, which makes two reads.
TEST_F(CapsTest, CameraCountOfMinusOneIsReadAgain) {
  set("root.PTZ.NbrOfCameras", "-1");
  EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), -1);
  set("root.PTZ.NbrOfCameras", "1");
  EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), 1);
  EXPECT_EQ(reads().size(), 2u);
  remove("root.PTZ.NbrOfCameras");
}

// One configuration file and parameter set, with the answers of the four PTZ queries to it.
struct PtzCase {
  const char *name;
  const char *conf;
  params p;
  gboolean disabled;
  // A channel at or past the camera count is expected to be FALSE, so FALSE alone does not show
  // that a camera exists there: with one camera and driver status 2 the list is TRUE for channel 0
  // and FALSE for channel 1.
  std::vector<gboolean> channel_disabled; // channels 0, 1, ...
  // Pan/tilt needs both of a camera's flags, zoom just one, and one camera that qualifies is
  // enough for TRUE.
  gboolean pantilt, zoom;
};

// A camera is usable when its gate is open and its driver status is 3; 1 and 2 are refused. The
// gate is the PTZEnabled flag, or the lock when the static driver is on and DigitalPTZ is "yes":
// camera 2 of the lock case has no enabled flag at all and still passes. For "010" the count is
// 10, but the support loops take it as octal and stop at 8, so the zoom of S8 is found and the pan
// and tilt of S9 are not.
const PtzCase ptz_cases[] = {
    {"camera 1 enabled with driver status 3",
     no_static,
     {{"root.PTZ.NbrOfCameras", "1"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"},
      {"root.PTZ.Support.S1.AbsolutePan", "true"},
      {"root.PTZ.Support.S1.AbsoluteTilt", "TRUE"},
      {"root.PTZ.Support.S1.AbsoluteZoom", "true"}},
     FALSE,
     {FALSE, FALSE, FALSE},
     TRUE,
     TRUE},
    {"driver status 2",
     no_static,
     {{"root.PTZ.NbrOfCameras", "1"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "2"},
      {"root.PTZ.Support.S1.AbsolutePan", "true"},
      {"root.PTZ.Support.S1.AbsoluteTilt", "true"},
      {"root.PTZ.Support.S1.AbsoluteZoom", "true"}},
     TRUE,
     {TRUE, FALSE},
     FALSE,
     FALSE},
    {"second camera usable, first not enabled",
     no_static,
     {{"root.PTZ.NbrOfCameras", "2"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "false"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"},
      {"root.PTZ.ImageSource.I1.PTZEnabled", "true"},
      {"root.PTZ.PTZDriverStatuses.Driver2Status", "3"},
      {"root.PTZ.Support.S1.AbsolutePan", "true"},
      {"root.PTZ.Support.S1.AbsoluteTilt", "false"},
      {"root.PTZ.Support.S2.AbsolutePan", "true"},
      {"root.PTZ.Support.S2.AbsoluteTilt", "false"},
      {"root.PTZ.Support.S2.AbsoluteZoom", "true"}},
     FALSE,
     {TRUE, FALSE, FALSE},
     FALSE,
     TRUE},
    {"static driver, first image source off: PTZ off as a whole",
     with_static,
     {{"root.PTZ.NbrOfCameras", "1"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "false"},
      {"root.Properties.PTZ.DigitalPTZ", "yes"},
      {"root.PTZ.Various.V1.Locked", "false"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"},
      {"root.PTZ.Support.S1.AbsoluteZoom", "true"}},
     TRUE,
     {TRUE, FALSE},
     FALSE,
     FALSE},
    {"static digital driver gates by lock",
     with_static,
     {{"root.PTZ.NbrOfCameras", "2"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
      {"root.Properties.PTZ.DigitalPTZ", "yes"},
      {"root.PTZ.Various.V1.Locked", "true"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"},
      {"root.PTZ.Various.V2.Locked", "false"},
      {"root.PTZ.PTZDriverStatuses.Driver2Status", "3"},
      {"root.PTZ.Support.S2.AbsoluteZoom", "true"}},
     FALSE,
     {TRUE, FALSE, FALSE},
     FALSE,
     TRUE},
    {"static driver without digital PTZ gates by the enabled flag",
     with_static,
     {{"root.PTZ.NbrOfCameras", "2"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
      {"root.Properties.PTZ.DigitalPTZ", "NO"},
      {"root.PTZ.Various.V1.Locked", "false"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "1"},
      {"root.PTZ.ImageSource.I1.PTZEnabled", "false"},
      {"root.PTZ.Various.V2.Locked", "false"},
      {"root.PTZ.PTZDriverStatuses.Driver2Status", "3"}},
     TRUE,
     {TRUE, TRUE, FALSE},
     FALSE,
     FALSE},
    {"'0x2' is no camera for the count, so no absolute moves either",
     no_static,
     {{"root.PTZ.NbrOfCameras", "0x2"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"},
      {"root.PTZ.Support.S1.AbsolutePan", "true"},
      {"root.PTZ.Support.S1.AbsoluteTilt", "true"},
      {"root.PTZ.Support.S1.AbsoluteZoom", "true"}},
     TRUE,
     {FALSE},
     FALSE,
     FALSE},
    {"support names of three-digit cameras are cut and match nothing",
     no_static,
     {{"root.PTZ.NbrOfCameras", "100"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"},
      {"root.PTZ.Support.S100.AbsolutePan", "true"},
      {"root.PTZ.Support.S100.AbsoluteTilt", "true"},
      {"root.PTZ.Support.S100.AbsoluteZoom", "true"}},
     FALSE,
     {FALSE},
     FALSE,
     FALSE},
    {"no cameras", no_static, {{"root.PTZ.NbrOfCameras", "0"}}, TRUE, {FALSE}, FALSE, FALSE},
    {"'010' is ten cameras, eight for the support loops",
     no_static,
     {{"root.PTZ.NbrOfCameras", "010"},
      {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
      {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"},
      {"root.PTZ.Support.S8.AbsoluteZoom", "true"},
      {"root.PTZ.Support.S9.AbsolutePan", "true"},
      {"root.PTZ.Support.S9.AbsoluteTilt", "true"}},
     FALSE,
     {FALSE},
     FALSE,
     TRUE},
};

TEST_F(CapsTest, PtzQueries) {
  for (const PtzCase &c : ptz_cases) {
    SCOPED_TRACE(c.name);

    // The file is replaced for each case, and the queries that follow must go by the new
    // StaticDigitalDriver value.
    root.write(library_conf, c.conf);
    load(c.p);
    // Has to come before the first query, which fills the cache; the queries after it then share
    // the count of this case.
    kiv::caps::reset_camera_count();
    EXPECT_EQ(kiv_util_ptz_service_disabled(), c.disabled);
    for (size_t ch = 0; ch < c.channel_disabled.size(); ++ch)
      EXPECT_EQ(kiv_util_ptz_service_disabled_channel(static_cast<gint>(ch)), c.channel_disabled[ch]) << "channel " << ch;
    EXPECT_EQ(kiv_util_ptz_absolutemove_pantilt_supported(), c.pantilt);
    EXPECT_EQ(kiv_util_ptz_absolutemove_zoom_supported(), c.zoom);
    unload(c.p);
  }
}

// With the static driver on, a first image source that is off settles the service query after one
// read. The channel query asks for the camera count first, then for the flag of that channel.
TEST_F(CapsTest, StaticDriverOffDoesNotReadTheCameraCount) {

  root.write(library_conf, with_static);
  params p = {{"root.PTZ.NbrOfCameras", "1"}, {"root.PTZ.ImageSource.I0.PTZEnabled", "False"}};
  load(p);
  reads();
  EXPECT_TRUE(kiv_util_ptz_service_disabled());
  EXPECT_EQ(reads(), strings{"root.PTZ.ImageSource.I0.PTZEnabled"});
  EXPECT_TRUE(kiv_util_ptz_service_disabled_channel(0));
  // The count appears here because the service query had not read it, so nothing was cached yet.
  EXPECT_EQ(reads(), (strings{"root.PTZ.NbrOfCameras", "root.PTZ.ImageSource.I0.PTZEnabled"}));
  unload(p);
}

// Camera 1 is not enabled, so its driver status is never asked for; the search goes on to camera
// 2, whose open gate leads to the one status read.
TEST_F(CapsTest, DriverStatusIsReadOnlyForAnOpenGate) {

  root.write(library_conf, no_static);
  params p = {{"root.PTZ.NbrOfCameras", "2"},
              {"root.PTZ.ImageSource.I0.PTZEnabled", "false"},
              {"root.PTZ.ImageSource.I1.PTZEnabled", "true"},
              {"root.PTZ.PTZDriverStatuses.Driver2Status", "3"}};
  load(p);
  reads();
  EXPECT_FALSE(kiv_util_ptz_service_disabled());
  EXPECT_EQ(reads(), (strings{"root.PTZ.NbrOfCameras", "root.PTZ.ImageSource.I0.PTZEnabled",
                              "root.PTZ.ImageSource.I1.PTZEnabled", "root.PTZ.PTZDriverStatuses.Driver2Status"}));
  unload(p);
}

// No configuration file is written in this test. The query logs a warning and goes on with the
// enabled flag as the gate, so camera 1 with status 3 is usable.
TEST_F(CapsTest, MissingLibraryConfigurationIsLoggedAndMeansNoStaticDriver) {

  params p = {{"root.PTZ.NbrOfCameras", "1"},
              {"root.PTZ.ImageSource.I0.PTZEnabled", "true"},
              {"root.PTZ.PTZDriverStatuses.Driver1Status", "3"}};
  load(p);
  EXPECT_FALSE(kiv_util_ptz_service_disabled());
  // Accounts for the warning, which TearDown would otherwise report as unexpected.
  kivtest::expect_logs({{G_LOG_LEVEL_WARNING, "Failed to get Ptz StaticDigitalDriver"}});
  unload(p);
}

// Six threads ask while the cache is empty, and each must get 3. How many of them read the
// parameter is left open, so the number of reads is not checked.
TEST_F(CapsTest, ConcurrentFirstCameraCountReads) {
  set("root.PTZ.NbrOfCameras", "3");
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([] { EXPECT_EQ(kiv_util_ptz_nbr_of_cameras(), 3); });
  // All threads must be done before the parameter is removed, or a late one could find it missing
  // and answer 0.
  for (std::thread &t : threads)
    t.join();
  remove("root.PTZ.NbrOfCameras");
  reads();
}

} // namespace
