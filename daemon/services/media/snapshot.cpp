// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's snapshots: the JPEG at a profile's snapshot address,
// taken from the camera at the resolution of the profile's encoder.
#include <glib.h>

#include "camera/camera.h"
#include "dbus_peers.h"
#include "camera/link.h"
#include "holders.h"
#include "core/http_get.h"
#include "services/media/media.h"

namespace kivd::media {

namespace peer = kiv::peers::snapshot;

// The item is the last part of the request's address, still percent-encoded. The status tells the
// failures apart: 404 when the item cannot be decoded or names no profile that can give a picture,
// 503 when the camera's settings cannot be read or the snapshot call fails.
std::string snapshot_answer(const std::string &item, bool close) {
  // GLib returns NULL for a malformed escape such as "%zz" and for an encoded NUL, so the token
  // has to be tested before the lookup below.
  g_autofree gchar *token = g_uri_unescape_string(item.c_str(), nullptr);
  if (token == nullptr)
    return http_get::status_answer("404 Not Found", close);
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value())
    return http_get::status_answer("503 Service Unavailable", close);
  const camera::Profile *p = media->find(token);
  // A profile may exist without an encoder or a source. Stopping here also keeps an empty encoder
  // token away from at() below, which throws for a key it does not hold.
  if (p == nullptr || p->encoder.empty() || p->source.empty())
    return http_get::status_answer("404 Not Found", close);
  const camera::VideoEncoderConfiguration &encoder = media->encoders.at(p->encoder);
  // The format string fixes the C types of the variadic arguments: one string, then three ints.
  // Changing the type of width, height or quality means changing "(siii)" with it. The peer is
  // given the profile's name, while the log line below uses its token.
  camera::link::Reply reply = camera::link::call(
      peer::bus_name, peer::object_path, peer::interface, peer::take,
      g_variant_new("(siii)", p->name.c_str(), encoder.width, encoder.height, encoder.quality), "(ay)");
  if (!reply) {
    g_info("no snapshot of profile %s: %s", p->token.c_str(), reply.message.c_str());
    return http_get::status_answer("503 Service Unavailable", close);
  }
  // The child is a new reference that the holder releases. The data pointer below points into it,
  // so jpeg has to stay in scope until content_answer has returned.
  kiv::variant_unique jpeg(g_variant_get_child_value(reply.value.get(), 0));
  gsize size = 0;
  // The 1 is the size of an array element in bytes, which makes size a byte count. For an empty
  // array GLib returns NULL with size 0.
  const void *data = g_variant_get_fixed_array(jpeg.get(), &size, 1);
  return http_get::content_answer("image/jpeg", data, size, close);
}

} // namespace kivd::media
