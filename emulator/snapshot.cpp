// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated camera's still pictures: one frame of the streams' test
// picture (the moving ball, the title and the time), encoded as JPEG by
// GStreamer at the size asked for. Each picture is a short pipeline of its
// own, so that an idle camera runs none.
#include "snapshot.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <string>

#include "common/dbus_peers.h"
#include "common/holders.h"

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

// Renders one frame; nullptr with *why set when GStreamer fails.
GBytes *render(const char *title, int width, int height, int quality, std::string *why) {
  // Only numbers go into the description; the title is set on the element.
  std::string description =
      "videotestsrc pattern=ball num-buffers=1 ! video/x-raw,format=I420,width=" + std::to_string(width) +
      ",height=" + std::to_string(height) +
      " ! clockoverlay name=overlay halignment=left valignment=top shaded-background=true "
      "time-format=\"%Y-%m-%d %H:%M:%S\" font-desc=\"Sans " +
      std::to_string(std::max(8, height / 27)) + "\" ! videoconvert ! jpegenc quality=" + std::to_string(quality) +
      " ! appsink name=sink sync=false";
  g_autoptr(GError) error = nullptr;
  g_autoptr(GstElement) pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    *why = error != nullptr ? error->message : "no pipeline";
    return nullptr;
  }
  g_autoptr(GstElement) overlay = gst_bin_get_by_name(GST_BIN(pipeline), "overlay");
  g_autoptr(GstElement) sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_object_set(overlay, "text", title, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  g_autoptr(GstSample) sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  GstBuffer *buffer = sample != nullptr ? gst_sample_get_buffer(sample) : nullptr;
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    *why = "no picture came";
    return nullptr;
  }
  GBytes *jpeg = g_bytes_new(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  return jpeg;
}

class SnapshotService : public Service {
public:
  const char *bus_name() const override { return peer::bus_name; }
  std::vector<std::string> object_paths() const override { return {peer::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    const gchar *title = nullptr;
    gint32 width = 0, height = 0, quality = 0;
    g_variant_get(call.args, "(&siii)", &title, &width, &height, &quality);
    if (width < 1 || height < 1 || width > max_side || height > max_side || quality < 0 || quality > 100) {
      set_dbus_error(error, peer::invalid_size_error, "The size or the quality is out of range");
      return nullptr;
    }
    std::string why;
    g_autoptr(GBytes) jpeg = render(title, width, height, quality, &why);
    if (jpeg == nullptr) {
      set_dbus_error(error, peer::failed_error, ("No picture: " + why).c_str());
      return nullptr;
    }
    GVariant *bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, jpeg, TRUE);
    return g_variant_new_tuple(&bytes, 1);
  }
};

} // namespace

std::unique_ptr<Service> make_snapshot_service(std::string *error) {
  g_autoptr(GError) e = nullptr;
  if (!gst_init_check(nullptr, nullptr, &e)) {
    *error = std::string("GStreamer cannot start: ") + e->message;
    return nullptr;
  }
  for (const char *element : {"videotestsrc", "clockoverlay", "jpegenc", "appsink"}) {
    g_autoptr(GstElementFactory) f = gst_element_factory_find(element);
    if (f == nullptr) {
      *error = std::string("the GStreamer element ") + element + " is missing";
      return nullptr;
    }
  }
  return std::make_unique<SnapshotService>();
}

} // namespace kivemu
