/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated camera in the test process: on the private bus, with its own
// thread, main context and connection, fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "camera.h"

namespace kivtest {

// The camera's default parameter file.
const std::string &camera_data_file();

// Starts the camera on the private bus; nullptr (with a test failure) when
// it cannot be started.
std::unique_ptr<kivemu::Camera> start_camera(kivemu::Camera::Options options = {});

// A test with a freshly started camera; it is stopped after the test.
class CameraTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Options for the camera that SetUp starts (set before SetUp runs).
  virtual kivemu::Camera::Options camera_options() { return {}; }
  std::unique_ptr<kivemu::Camera> camera;
};

} // namespace kivtest
