// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated camera's still pictures: the frame a profile's stream shows
// (or would show), encoded as JPEG by libjpeg-turbo on a pool of threads,
// so that the camera's thread only hands calls over and several pictures
// are made at once. Callers who ask for the same frame at the same quality
// at once share one encoding.
#include "snapshot.h"

#include <gst/video/video.h>
#include <turbojpeg.h>

#include <algorithm>
#include <utility>

#include "common/dbus_peers.h"
#include "common/holders.h"
#include "stream_server.h"

namespace kivemu {
namespace {

namespace peer = kiv::peers::snapshot;

constexpr char xml[] = "<node><interface name='com.zemb.Snapshot'>"
                       "<method name='Take'><arg type='s' direction='in'/><arg type='i' direction='in'/>"
                       "<arg type='i' direction='in'/><arg type='i' direction='in'/>"
                       "<arg type='ay' direction='out'/></method>"
                       "</interface></node>";

// The largest side a picture may have (JPEG's own limit is 65535).
constexpr int max_side = 8192;
// Scenes kept for pictures of streams that do not play.
constexpr size_t max_kept = 4;

// TurboJPEG's handle is an opaque pointer.
struct Compressor;
void destroy_compressor(Compressor *handle) noexcept { tjDestroy(handle); }
void free_jpeg(unsigned char *data) noexcept { tjFree(data); }
using compressor_holder = kiv::holder<Compressor, destroy_compressor>;
using jpeg_holder = kiv::holder<unsigned char, free_jpeg>;

// One I420 frame of width x height as JPEG.
Scene::Encoded encode_jpeg(GstBuffer *buffer, int width, int height, int quality) {
  Scene::Encoded out;
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    out.error = "the frame cannot be read";
    return out;
  }
  const unsigned char *planes[3];
  int strides[3];
  for (int i = 0; i < 3; i++) {
    planes[i] = static_cast<const unsigned char *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i));
    strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i);
  }
  compressor_holder compressor(static_cast<Compressor *>(tjInitCompress()));
  unsigned char *data = nullptr;
  unsigned long size = 0;
  const int failed = !compressor ? -1
                                 : tjCompressFromYUVPlanes(compressor.get(), planes, width, strides, height, TJSAMP_420,
                                                           &data, &size, std::max(1, quality), 0);
  jpeg_holder jpeg(data);
  gst_video_frame_unmap(&frame);
  if (failed != 0 || !jpeg) {
    out.error = compressor ? tjGetErrorStr2(compressor.get()) : "no JPEG encoder";
    return out;
  }
  out.data.assign(jpeg.get(), jpeg.get() + size);
  return out;
}

} // namespace

Snapshots::Snapshots() : playing_(std::make_shared<PlayingScenes>()) {}

void Snapshots::serve(ParameterStore &parameters, std::function<SourceView(const std::string &)> view) {
  std::lock_guard lock(mutex_);
  parameters_ = &parameters;
  view_ = std::move(view);
}

size_t Snapshots::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

std::shared_ptr<Scene> Snapshots::kept_scene(const std::string &title, int width, int height) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const std::shared_ptr<Scene> &s) {
    return s->name() == title && s->width() == width && s->height() == height;
  });
  if (it != kept_.end()) {
    kept_.splice(kept_.begin(), kept_, it);
  } else {
    kept_.push_front(std::make_shared<Scene>(title, width, height));
    if (kept_.size() > max_kept)
      kept_.pop_back();
  }
  return kept_.front();
}

std::vector<guint8> Snapshots::take(const std::string &title, int width, int height, int quality, std::string *why) {
  ParameterStore *parameters = nullptr;
  std::function<SourceView(const std::string &)> view;
  {
    std::lock_guard lock(mutex_);
    parameters = parameters_;
    view = view_;
  }
  std::string token, source;
  const bool profile = parameters != nullptr && find_profile_named(*parameters, title, &token, &source);
  // The view as it is now, also for a playing stream, which would see a
  // change only at its next look.
  SourceView now;
  if (profile && !source.empty() && view)
    now = view(source);
  std::shared_ptr<Scene> scene = profile ? playing_->find(token, width, height) : nullptr;
  if (!scene)
    scene = kept_scene(title, width, height);
  scene->set_view(now);
  std::shared_ptr<const Scene::Encoded> jpeg =
      scene->encoded(quality, [&](GstBuffer *frame) { return encode_jpeg(frame, width, height, quality); });
  if (jpeg->data.empty())
    *why = jpeg->error;
  return jpeg->data;
}

namespace {

// A call handed to the pool, with the invocation it answers.
struct Request {
  GDBusMethodInvocation *invocation;
  std::string title;
  int width, height, quality;
};

void free_pool(GThreadPool *pool) noexcept {
  // Every call taken is answered before the pool goes.
  g_thread_pool_free(pool, FALSE, TRUE);
}
using pool_holder = kiv::holder<GThreadPool, free_pool>;

class SnapshotService : public Service {
public:
  explicit SnapshotService(std::shared_ptr<Snapshots> snapshots) : snapshots_(std::move(snapshots)) {
    // As many pictures at once as there are processors, from 2 to 8.
    const int threads = std::clamp(static_cast<int>(g_get_num_processors()), 2, 8);
    pool_.reset(g_thread_pool_new(work, this, threads, FALSE, nullptr));
  }
  ~SnapshotService() override { pool_.reset(); }

  const char *bus_name() const override { return peer::bus_name; }
  std::vector<std::string> object_paths() const override { return {peer::object_path}; }
  const char *node_xml() const override { return xml; }

  bool take_call(const MethodCall &call, GDBusMethodInvocation *invocation) override {
    Request r = parse(call.args);
    if (!valid(r))
      return false;
    r.invocation = invocation;
    auto request = std::make_unique<Request>(std::move(r));
    g_autoptr(GError) error = nullptr;
    if (!g_thread_pool_push(pool_.get(), request.get(), &error)) {
      g_dbus_method_invocation_return_dbus_error(invocation, peer::failed_error,
                                                 (std::string("No picture: ") + error->message).c_str());
      return true;
    }
    // The pool's now.
    static_cast<void>(request.release());
    return true;
  }

  // The calls take_call leaves: those out of range.
  GVariant *call_method(const MethodCall &, GError **error) override {
    set_dbus_error(error, peer::invalid_size_error, "The size or the quality is out of range");
    return nullptr;
  }

private:
  static Request parse(GVariant *args) {
    Request r{nullptr, "", 0, 0, 0};
    const gchar *title = nullptr;
    g_variant_get(args, "(&siii)", &title, &r.width, &r.height, &r.quality);
    r.title = title;
    return r;
  }
  static bool valid(const Request &r) {
    return r.width >= 1 && r.height >= 1 && r.width <= max_side && r.height <= max_side && r.quality >= 0 &&
           r.quality <= 100;
  }
  static void work(gpointer data, gpointer self) {
    std::unique_ptr<Request> r(static_cast<Request *>(data));
    std::string why;
    std::vector<guint8> jpeg =
        static_cast<SnapshotService *>(self)->snapshots_->take(r->title, r->width, r->height, r->quality, &why);
    if (jpeg.empty()) {
      g_dbus_method_invocation_return_dbus_error(r->invocation, peer::failed_error, ("No picture: " + why).c_str());
      return;
    }
    GVariant *bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, jpeg.data(), jpeg.size(), 1);
    g_dbus_method_invocation_return_value(r->invocation, g_variant_new_tuple(&bytes, 1));
  }

  const std::shared_ptr<Snapshots> snapshots_;
  pool_holder pool_;
};

} // namespace

std::unique_ptr<Service> make_snapshot_service(std::shared_ptr<Snapshots> snapshots, std::string *error) {
  g_autoptr(GError) e = nullptr;
  if (!gst_init_check(nullptr, nullptr, &e)) {
    *error = std::string("GStreamer cannot start: ") + e->message;
    return nullptr;
  }
  return std::make_unique<SnapshotService>(std::move(snapshots));
}

std::unique_ptr<Service> make_snapshot_service(std::string *error) {
  return make_snapshot_service(std::make_shared<Snapshots>(), error);
}

} // namespace kivemu
