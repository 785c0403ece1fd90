// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated stream control "com.zemb.Streams": SetSynchronizationPoint
// for a profile of the parameters (root.Media.Profile.<token>.StreamPath),
// handed to the streams when they are served.
#include "stream_control.h"

#include <map>
#include <mutex>

#include "common/dbus_peers.h"

namespace kivemu {
namespace {

namespace peer = kiv::peers::streams;

constexpr const char xml[] = R"xml(<node>
  <interface name="com.zemb.Streams">
    <method name="SetSynchronizationPoint">
      <arg direction="in" type="s" name="profile"/>
    </method>
  </interface>
</node>)xml";

// The camera's key frame handler. A request runs it with the lock held, so
// that a handler replaced is no longer running.
struct KeyFrameHandler {
  std::mutex mutex;
  std::function<void(const std::string &)> fn;
};

class StreamControlService : public Service {
public:
  explicit StreamControlService(Camera &camera) : camera_(camera), handler_(camera.shared<KeyFrameHandler>()) {}
  ~StreamControlService() override {
    std::lock_guard lock(handler_->mutex);
    handler_->fn = nullptr;
  }

  const char *bus_name() const override { return peer::bus_name; }
  std::vector<std::string> object_paths() const override { return {peer::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    const gchar *profile = nullptr;
    g_variant_get(call.args, "(&s)", &profile);
    if (!camera_.parameters().contains(std::string("root.Media.Profile.") + profile + ".StreamPath")) {
      set_dbus_error(error, peer::no_such_profile_error, "The camera has no such profile");
      return nullptr;
    }
    std::lock_guard lock(handler_->mutex);
    if (handler_->fn)
      handler_->fn(profile);
    return nullptr;
  }

private:
  Camera &camera_;
  std::shared_ptr<KeyFrameHandler> handler_;
};

} // namespace

void set_key_frame_handler(Camera &camera, std::function<void(const std::string &profile)> fn) {
  auto handler = camera.shared<KeyFrameHandler>();
  std::lock_guard lock(handler->mutex);
  handler->fn = std::move(fn);
}

std::unique_ptr<Service> make_stream_control_service(Camera &camera) {
  return std::make_unique<StreamControlService>(camera);
}

} // namespace kivemu
