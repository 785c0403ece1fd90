// SPDX-License-Identifier: LGPL-2.1-or-later
// The media configuration and the library configuration as the capability
// queries read them: profile names, use counts and the source/PTZ check.
#include <cstdlib>
#include <filesystem>
#include <glib/gstdio.h>
#include <string>
#include <wsconfig.h>

#include "common/paths.h"
#include "fuzz.h"
#include "kivutil.h"

namespace {

// A temporary root for the fixed paths, made once and removed at exit.
const char *root() { return kivfuzz::temp_root("kivfuzz-media-XXXXXX"); }

void put(const std::string &fixed, const std::string &contents) {
  std::string path = std::string(root()) + fixed;
  g_mkdir_with_parents(std::filesystem::path(path).parent_path().c_str(), 0700);
  KIV_FUZZ_CHECK(g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()), nullptr));
}

} // namespace

KIV_FUZZ_TARGET(input) {
  std::string_view rest = input;
  std::string media = kivfuzz::take_field(rest);
  std::string library = kivfuzz::take_field(rest);
  std::string source = kivfuzz::take_field(rest);
  std::string ptz = kivfuzz::take_field(rest);
  std::string key = kivfuzz::take_field(rest);
  std::string value = kivfuzz::take_field(rest);
  put("/etc/ws/onvif/media/media.conf", media);
  put("/etc/sysconfig/libkivutil.conf", library);

  gchar *names = reinterpret_cast<gchar *>(0x1);
  if (kiv_util_get_onvif_media_profiles_names(&names, nullptr)) {
    KIV_FUZZ_CHECK(names != nullptr && names != reinterpret_cast<gchar *>(0x1));
    g_free(names);
  } else {
    KIV_FUZZ_CHECK(names == reinterpret_cast<gchar *>(0x1));
  }
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings == 0 && kivfuzz::logs().user == 0);

  std::string media_path = std::string(root()) + "/etc/ws/onvif/media/media.conf";
  WsConf *conf = ws_conf_open(media_path.c_str(), nullptr);
  if (conf == nullptr)
    return;
  guint profiles = ws_conf_get_group_size(conf, "WS.ONVIF.Media.Profile");
  gint used = kiv_util_get_usecount(conf, value.c_str(), key.c_str());
  KIV_FUZZ_CHECK(used >= 0 && static_cast<guint>(used) <= profiles);
  gboolean matches = kiv_util_validate_source_and_ptz(conf, source.c_str(), ptz.c_str());
  KIV_FUZZ_CHECK(matches == TRUE || matches == FALSE);
  // At most the one line about an unreadable library configuration.
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings <= 1 && kivfuzz::logs().user == 0);
  if (kivfuzz::logs().warnings == 1)
    KIV_FUZZ_CHECK(kivfuzz::logs().last.rfind("Failed to get Imaging ", 0) == 0);
  ws_conf_close(conf);
}
