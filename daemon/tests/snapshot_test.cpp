// SPDX-License-Identifier: LGPL-2.1-or-later
// The snapshot route's answers against the emulated camera in the process:
// a JPEG of the profile's encoder resolution, 404 for an unknown profile,
// 503 when the camera gives no picture. (Over HTTP the route also wants
// credentials; the end-to-end suite checks the refusals.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "emulator.h"
#include "http_get.h"
#include "kivtest.h"
#include "snapshot.h"

// What LeakSanitizer may leave out in a program that renders the picture,
// as in the emulated camera's own: GLib's first quark array, given up when
// GStreamer's quarks outgrow it, and fontconfig's configuration, kept until
// the process ends (the libraries' frames traced without frame pointers).
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() { return "leak:_dl_init\nleak:libfontconfig.so\n"; }
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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

} // namespace
