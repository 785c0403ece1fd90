// SPDX-License-Identifier: LGPL-2.1-or-later
// The snapshot route's answers against the emulated camera in the process:
// a JPEG of the profile's encoder resolution, 404 for an unknown profile,
// 503 when the camera gives no picture. (Over HTTP the route also wants
// credentials; the end-to-end suite checks the refusals.) And the media
// services' synchronization points as the camera is asked for them.
#include <gtest/gtest.h>

#include <string>

#include "common/dbus_peers.h"
#include "emulator.h"
#include "core/http_get.h"
#include "services/media/media.h"
#include "kivtest.h"
#include "onvifdH.h"
#include "soap_holders.h"
#include "snapshot.h"

using namespace kivd;

// What LeakSanitizer may leave out in a program that renders the picture,
// as in the emulated camera's own: GLib's first quark array, given up when
// GStreamer's quarks outgrow it, and fontconfig's configuration, kept until
// the process ends (the libraries' frames traced without frame pointers;
// the quark array is known by the dynamic loader's file name on its stack).
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() { return "leak:ld-linux\nleak:libfontconfig.so\n"; }
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using kivtest::read_file;

// The width and height in a JPEG's frame header; 0x0 when there is none.
std::pair<int, int> jpeg_size(const std::string &jpeg) {
  if (jpeg.compare(0, 2, "\xff\xd8") != 0)
    return {0, 0};
  for (size_t i = 2; i + 9 <= jpeg.size();) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(jpeg[k]); };
    if (byte(i) != 0xff)
      return {0, 0};
    unsigned marker = byte(i + 1), length = byte(i + 2) << 8 | byte(i + 3);
    if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2)
      return {byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6)};
    i += 2 + length;
  }
  return {0, 0};
}

class SnapshotTest : public kivtest::CameraTest {
protected:
  kivemu::Camera::Options camera_options() override {
    // The camera's parameters with the daemon's (the media configuration's
    // parameters among them), and its still pictures.
    root_.write("/camera.conf", read_file(kivtest::camera_data_file()) + "\n" +
                                    read_file(std::string(KIV_SOURCE_ROOT) + "/daemon/camera-extra.conf"));
    root_.write("/etc/ws/onvif/media/media.conf", read_file(std::string(KIV_SOURCE_ROOT) + "/emulator/data/media.conf"));
    kivemu::Camera::Options o;
    o.data_file = root_.under("/camera.conf");
    o.extra_services = [](kivemu::Camera &) {
      std::vector<std::unique_ptr<kivemu::Service>> extra;
      std::string error;
      extra.push_back(kivemu::make_snapshot_service(&error));
      EXPECT_NE(extra.back(), nullptr) << error;
      return extra;
    };
    return o;
  }
  kivtest::TempRoot root_;
};

TEST_F(SnapshotTest, AnswersTheProfilesPictureAtItsEncodersResolution) {
  const struct {
    const char *profile, *encoder;
  } cases[] = {{"Profile_1", "VideoEncoder_1"}, {"Profile_2", "VideoEncoder_2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.profile);
    auto resolution =
        camera->parameters().get(std::string("root.Media.VideoEncoderConfiguration.") + c.encoder + ".Resolution");
    ASSERT_TRUE(resolution.has_value());
    std::string answer = media::snapshot_answer(c.profile, true);
    size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string head = answer.substr(0, end + 2), body = answer.substr(end + 4);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: image/jpeg\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
    auto [w, h] = jpeg_size(body);
    EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), *resolution);
  }
  // A changed resolution is the next picture's.
  camera->parameters().set("root.Media.VideoEncoderConfiguration.VideoEncoder_2.Resolution", "320x184");
  std::string answer = media::snapshot_answer("Profile_2", false);
  EXPECT_EQ(jpeg_size(answer.substr(answer.find("\r\n\r\n") + 4)), std::make_pair(320, 184));
}

TEST_F(SnapshotTest, UnknownProfilesAndAMissingPictureAreHttpErrors) {
  EXPECT_EQ(media::snapshot_answer("nope", false).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  camera->inject("Take", kivemu::Fault::error("com.zemb.Snapshot.Error.Failed"));
  EXPECT_EQ(media::snapshot_answer("Profile_1", false).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
}

// The same camera, asked for synchronization points through the media
// service's handler; media2's calls the same function.
using SynchronizationTest = SnapshotTest;

int ask(struct soap *soap, const char *profile) {
  _trt__SetSynchronizationPoint request{};
  request.ProfileToken = const_cast<char *>(profile);
  _trt__SetSynchronizationPointResponse response{};
  return __trt__SetSynchronizationPoint(soap, &request, &response);
}

TEST_F(SynchronizationTest, TheCameraIsAskedForTheProfilesStreamAndItsFailureIsAFault) {
  namespace peer = kiv::peers::streams;
  struct Case {
    const char *what, *profile;
    std::optional<kivemu::Fault> fault; // the camera's answer, when not its own
    int rc;
    std::vector<std::string> codes; // the fault's, from the top
    std::vector<std::string> calls; // what the camera was asked
  } cases[] = {
      {"asked", "Profile_2", std::nullopt, SOAP_OK, {}, {"('Profile_2',)"}},
      {"unknown profile", "nope", std::nullopt, SOAP_FAULT, {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:NoProfile"}, {}},
      {"the camera refuses",
       "Profile_1",
       kivemu::Fault::error(peer::no_such_profile_error),
       SOAP_FAULT,
       {"SOAP-ENV:Receiver", "ter:Action"},
       {"('Profile_1',)"}},
      {"the camera answers something else",
       "Profile_1",
       kivemu::Fault::reply(g_variant_new("(i)", 1)),
       SOAP_FAULT,
       {"SOAP-ENV:Receiver", "ter:Action"},
       {"('Profile_1',)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    camera->clear_faults();
    camera->clear_calls();
    if (c.fault)
      camera->inject(peer::set_synchronization_point, *c.fault);
    kiv::soap_unique soap(xsoap_new());
    ASSERT_TRUE(soap);
    soap->version = 2;
    EXPECT_EQ(ask(soap.get(), c.profile), c.rc);
    std::vector<std::string> codes;
    for (const SOAP_ENV__Code *code = soap->fault != nullptr ? soap->fault->SOAP_ENV__Code : nullptr; code != nullptr;
         code = code->SOAP_ENV__Subcode)
      codes.push_back(code->SOAP_ENV__Value != nullptr ? code->SOAP_ENV__Value : "");
    EXPECT_EQ(codes, c.codes);
    std::vector<std::string> asked;
    for (const kivemu::Call &call : camera->calls(peer::set_synchronization_point))
      asked.push_back(call.args);
    EXPECT_EQ(asked, c.calls);
  }
  // A profile without a stream has nothing to synchronize: the camera is
  // not asked.
  camera->clear_calls();
  camera->parameters().remove("root.Media.Profile.Profile_2.StreamPath");
  kiv::soap_unique soap(xsoap_new());
  ASSERT_TRUE(soap);
  EXPECT_EQ(ask(soap.get(), "Profile_2"), SOAP_OK);
  EXPECT_TRUE(camera->calls(peer::set_synchronization_point).empty());
}

} // namespace
