// SPDX-License-Identifier: LGPL-2.1-or-later
// Whether a PTZ configuration may be used with a video source: its PTZ node
// must be the source's number plus one.
#include "kivutil.h"

#include <wsconfig.h>

#include "caps/caps.h"
#include "common/holders.h"
#include "common/log.h"

namespace {

// The key of the video source group that holds its number.
const char *source_number_key() {
  if (!kiv::caps::sysconfig_get_boolean("Imaging", "VirtualImageSourceSupport"))
    return "SourceToken";
  g_autoptr(GKeyFile) file = kiv::caps::load_library_conf();
  if (file == nullptr) {
    KIV_WARNING("%sFailed to get %s %s", "Imaging", "NumberOfVirtualImageSources");
    return "SourceToken";
  }
  // A missing key or no integer reads as 0.
  gint sources = g_key_file_get_integer(file, "Imaging", "NumberOfVirtualImageSources", nullptr);
  return sources >= 0 ? "Token" : "SourceToken";
}

} // namespace

extern "C" {

KIV_EXPORT gboolean kiv_util_validate_source_and_ptz(gpointer conf, const gchar *source_token,
                                                     const gchar *ptz_token) noexcept {
  auto *c = static_cast<WsConf *>(conf);
  gint node = -1, source = -1;
  kiv::gunique<> ptz_group(ws_conf_find_grp_by_token(c, "WS.ONVIF.Media.PTZ", ptz_token));
  if (!ptz_group || !ws_conf_get_int_value(c, ptz_group.get(), "NodeToken", &node))
    return FALSE;
  kiv::gunique<> source_group(ws_conf_find_grp_by_token(c, "WS.ONVIF.Media.VideoSource", source_token));
  if (!source_group)
    return FALSE;
  if (!ws_conf_get_int_value(c, source_group.get(), source_number_key(), &source))
    return FALSE;
  // In 64 bits: source + 1 would overflow for the largest source number.
  return static_cast<gint64>(node) == static_cast<gint64>(source) + 1;
}

} // extern "C"
