// SPDX-License-Identifier: LGPL-2.1-or-later
#include "emulator.h"

#include "kivtest.h"

namespace kivtest {

const std::string &camera_data_file() {
  static const std::string path = KIVTEST_CAMERA_DATA;
  return path;
}

std::unique_ptr<kivemu::Camera> start_camera(kivemu::Camera::Options options) {
  if (options.bus_address.empty())
    options.bus_address = bus_address();
  if (options.data_file.empty())
    options.data_file = camera_data_file();
  std::string error;
  auto camera = kivemu::Camera::start(options, &error);
  EXPECT_NE(camera, nullptr) << "the emulated camera did not start: " << error;
  return camera;
}

void CameraTest::SetUp() {
  camera = start_camera(camera_options());
  ASSERT_NE(camera, nullptr);
}

void CameraTest::TearDown() { camera.reset(); }

} // namespace kivtest
