// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera model against the emulated camera in the process: once it
// holds the camera, the reads the services serve ask the camera nothing;
// what anyone changes on the camera shows in the next answer; a camera that
// restarts is read again; and a blocking call on an event loop is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera.h"
#include "core/server.h"
#include "common/dbus_peers.h"
#include "emulator.h"
#include "kivtest.h"
#include "camera/link.h"
#include "camera/model.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "soap_holders.h"

using namespace kivd;

namespace {

using kivtest::read_file;

// Waits (at most 5 s) until the model is current and has seen more than
// changes changes.
bool settled(uint64_t changes) {
  for (int i = 0; i < 500; i++) {
    if (camera::model::current() && camera::model::generation() > changes)
      return true;
    g_usleep(10000);
  }
  return false;
}

// One camera for the suite, as a daemon has: the model starts once in a
// process and follows it from then on.
class ModelTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<kivtest::TempRoot>();
    root_->write("/camera.conf", read_file(kivtest::camera_data_file()) + "\n" +
                                     read_file(std::string(KIV_SOURCE_ROOT) + "/daemon/camera-extra.conf"));
    root_->write("/etc/ws/onvif/media/media.conf", read_file(std::string(KIV_SOURCE_ROOT) + "/emulator/data/media.conf"));
    root_->write("/etc/sysconfig/libkivutil.conf",
                 read_file(std::string(KIV_SOURCE_ROOT) + "/emulator/data/libkivutil.conf"));
    kivemu::Camera::Options o;
    o.data_file = root_->under("/camera.conf");
    camera = kivtest::start_camera(o);
    ASSERT_NE(camera, nullptr);
    camera::model::start();
  }
  static void TearDownTestSuite() {
    camera.reset();
    root_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(camera::model::following());
    for (int i = 0; i < 500 && !camera::model::current(); i++)
      g_usleep(10000);
    ASSERT_TRUE(camera::model::current());
  }

  // A fresh context for one handler call.
  kiv::soap_unique context() {
    kiv::soap_unique soap(xsoap_new());
    soap->version = 2;
    return soap;
  }

  std::string encoder_quality(const char *token) {
    kiv::soap_unique soap = context();
    _trt__GetVideoEncoderConfiguration request{};
    request.ConfigurationToken = const_cast<char *>(token);
    _trt__GetVideoEncoderConfigurationResponse response{};
    if (__trt__GetVideoEncoderConfiguration(soap.get(), &request, &response) != SOAP_OK)
      return "fault";
    return std::to_string(static_cast<int>(response.Configuration->Quality));
  }

  float brightness(const char *source) {
    kiv::soap_unique soap = context();
    _timg__GetImagingSettings request{};
    request.VideoSourceToken = const_cast<char *>(source);
    _timg__GetImagingSettingsResponse response{};
    if (__timg__GetImagingSettings(soap.get(), &request, &response) != SOAP_OK ||
        response.ImagingSettings->Brightness == nullptr)
      return -1;
    return *response.ImagingSettings->Brightness;
  }

  static std::unique_ptr<kivemu::Camera> camera;
  static std::unique_ptr<kivtest::TempRoot> root_;
};

std::unique_ptr<kivemu::Camera> ModelTest::camera;
std::unique_ptr<kivtest::TempRoot> ModelTest::root_;

TEST_F(ModelTest, WarmReadsAskTheCameraNothing) {
  const int relays = kiv_get_number_of_relay_outputs();
  const int inputs = kiv_get_number_of_digital_inputs();
  ASSERT_GT(relays, 0);
  camera->clear_calls();
  kiv::soap_unique soap = context();
  _trt__GetProfiles profiles{};
  _trt__GetProfilesResponse listed{};
  ASSERT_EQ(__trt__GetProfiles(soap.get(), &profiles, &listed), SOAP_OK);
  EXPECT_EQ(listed.__sizeProfiles, 2);
  ASSERT_NE(listed.Profiles[0].PTZConfiguration, nullptr) << "the head's limits come from memory too";
  _tds__GetDeviceInformation device{};
  _tds__GetDeviceInformationResponse information{};
  ASSERT_EQ(__tds__GetDeviceInformation(soap.get(), &device, &information), SOAP_OK);
  EXPECT_STREQ(information.Model, camera->parameters().get("root.Brand.ProdNbr")->c_str());
  EXPECT_EQ(encoder_quality("VideoEncoder_1"),
            *camera->parameters().get("root.Media.VideoEncoderConfiguration.VideoEncoder_1.Quality"));
  EXPECT_EQ(brightness("0"), 50);
  _tmd__GetServiceCapabilities io{};
  _tmd__GetServiceCapabilitiesResponse io_capabilities{};
  ASSERT_EQ(__tmd__GetServiceCapabilities(soap.get(), &io, &io_capabilities), SOAP_OK);
  EXPECT_EQ(*io_capabilities.Capabilities->RelayOutputs, relays);
  _tmd__GetRelayOutputs relays_asked{};
  _tmd__GetRelayOutputsResponse relay_outputs{};
  ASSERT_EQ(__tmd__GetRelayOutputs(soap.get(), &relays_asked, &relay_outputs), SOAP_OK);
  EXPECT_EQ(relay_outputs.__sizeRelayOutputs, relays);
  _tmd__GetDigitalInputs inputs_asked{};
  _tmd__GetDigitalInputsResponse digital_inputs{};
  ASSERT_EQ(__tmd__GetDigitalInputs(soap.get(), &inputs_asked, &digital_inputs), SOAP_OK);
  EXPECT_EQ(digital_inputs.__sizeDigitalInputs, inputs);
  ASSERT_GT(digital_inputs.__sizeDigitalInputs, 0);
  EXPECT_NE(digital_inputs.DigitalInputs[0].IdleState, nullptr);
  // A source the camera does not have is known from memory as well.
  EXPECT_EQ(brightness("9"), -1);
  std::vector<std::string> asked;
  for (const kivemu::Call &c : camera->calls())
    asked.push_back(c.interface + "." + c.method + c.args);
  EXPECT_EQ(asked, std::vector<std::string>{});
}

TEST_F(ModelTest, ChangesByOthersShowInTheNextAnswer) {
  uint64_t before = camera::model::generation();
  // Written on the camera's side, as its own software would.
  camera->parameters().set("root.Media.VideoEncoderConfiguration.VideoEncoder_1.Quality", "77");
  ASSERT_TRUE(settled(before));
  EXPECT_EQ(encoder_quality("VideoEncoder_1"), "77");
  // Through the parameter service, from another client of the bus.
  g_autoptr(GDBusConnection) other = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  namespace params = kiv::peers::parameters;
  g_autoptr(GVariant) set = g_dbus_connection_call_sync(
      other, params::bus_name, params::object_path, params::interface, params::set_parameter,
      g_variant_new("(ss)", "root.Media.VideoEncoderConfiguration.VideoEncoder_1.Quality", "33"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(settled(before + 1));
  EXPECT_EQ(encoder_quality("VideoEncoder_1"), "33");
  // The imaging settings, which the camera announces with their values.
  namespace imaging = kiv::peers::imaging;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "Brightness", g_variant_new_double(80));
  g_autoptr(GVariant) imaged = g_dbus_connection_call_sync(
      other, imaging::bus_name, imaging::object_path, imaging::interface, imaging::set_settings,
      g_variant_new("(sa{sv})", "0", &b), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(imaged, nullptr);
  for (int i = 0; i < 500 && brightness("0") != 80; i++)
    g_usleep(10000);
  EXPECT_EQ(brightness("0"), 80);
  // A parameter removed reads as none: the profile without a stream path.
  camera->parameters().remove("root.Media.Profile.Profile_2.StreamPath");
  ASSERT_TRUE(settled(before + 2));
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  ASSERT_TRUE(media.has_value());
  ASSERT_NE(media->find("Profile_2"), nullptr);
  EXPECT_EQ(media->find("Profile_2")->path, "");
}

TEST_F(ModelTest, ACameraThatRestartsIsReadAgain) {
  namespace params = kiv::peers::parameters;
  ASSERT_TRUE(camera->set_present(params::bus_name, false));
  // Gone: nothing held is served as if it were the camera's.
  for (int i = 0; i < 500 && camera::model::current(); i++)
    g_usleep(10000);
  EXPECT_FALSE(camera::device_information().has_value());
  kivtest::expect_logs({{kivtest::LOG_USER, "org.freedesktop.DBus.Error.ServiceUnknown"}});
  // Changed while away, then back.
  camera->parameters().set("root.Brand.ProdNbr", "EMU-9");
  uint64_t before = camera::model::generation();
  ASSERT_TRUE(camera->set_present(params::bus_name, true));
  ASSERT_TRUE(settled(before));
  ASSERT_TRUE(camera::device_information().has_value());
  EXPECT_EQ(camera::device_information()->model, "EMU-9");
}

TEST_F(ModelTest, ABlockingCallOnAnEventLoopIsReported) {
  kivtest::take_logs();
  std::thread loop([] {
    camera::link::mark_event_loop_thread();
    // From memory: nothing to report.
    (void)camera::device_information();
    // A live call blocks the loop.
    namespace streams = kiv::peers::streams;
    (void)camera::link::call(streams::bus_name, streams::object_path, streams::interface,
                             streams::set_synchronization_point, g_variant_new("(s)", "Profile_1"), "()");
  });
  loop.join();
  kivtest::expect_domain_logs(
      "kivd-camera",
      {{G_LOG_LEVEL_CRITICAL, "a blocking call to the camera (com.zemb.Streams.SetSynchronizationPoint) on an event loop "
                              "thread"}});
}

// How many of the process's threads are called name now.
long named(const std::string &name) {
  std::map<std::string, std::string> all = kivtest::threads();
  return std::count_if(all.begin(), all.end(), [&](const auto &t) { return t.second == name; });
}

// A server with the services, started and stopped against the camera:
// while it runs its loops and workers are there (named kivd-loop and
// kivd-worker), and once stopped none of the threads it or its services
// began is left; a thread that is new then is one of GLib's own (its bus
// worker, its thread pools), which live as long as the process.
TEST_F(ModelTest, AStoppedServerLeavesNoThreadOfItsOwnOrOfItsServices) {
  std::map<std::string, std::string> before = kivtest::threads();
  daemon_cfg::Config config;
  config.port = 0;
  config.limits.loops = 2;
  config.limits.workers = 2;
  {
    server::Server server(config);
    std::string error;
    ASSERT_TRUE(server.bind(error)) << error;
    server.start();
    EXPECT_EQ(named("kivd-loop"), 2);
    EXPECT_EQ(named("kivd-worker"), 2);
    server.stop();
  }
  std::vector<std::string> left;
  for (const auto &[id, name] : kivtest::threads())
    if (before.count(id) == 0 && name != "gdbus" && name != "gmain" && name.rfind("pool-", 0) != 0)
      left.push_back(name);
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The link's thread (kivd-link) ends when the link stops, and comes back
// with the next use, on the same connection and its subscriptions: a
// change made meanwhile is followed.
TEST_F(ModelTest, AStoppedLinkLeavesNoThreadAndComesBackForTheNextUse) {
  ASSERT_EQ(named("kivd-link"), 1);
  camera::link::stop();
  EXPECT_EQ(named("kivd-link"), 0);
  uint64_t before = camera::model::generation();
  camera->parameters().set("root.Brand.ProdNbr", "EMU-10");
  ASSERT_TRUE(camera::link::start());
  ASSERT_TRUE(settled(before));
  EXPECT_EQ(camera::device_information()->model, "EMU-10");
  EXPECT_EQ(named("kivd-link"), 1);
}

} // namespace
