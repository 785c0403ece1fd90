// SPDX-License-Identifier: LGPL-2.1-or-later
// The library configuration file, read anew at every use.
#include "caps/caps.h"

#include "common/log.h"
#include "common/paths.h"

namespace kiv::caps {

// Loads the library's key file and reads booleans from it with no caching, so an edit takes effect
// at the next call. The caller must free the key file returned here.
GKeyFile *load_library_conf() {
  g_autoptr(GKeyFile) file = g_key_file_new();
  std::string path = kiv::fixed_path(library_conf);
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr))
    return nullptr;
  return static_cast<GKeyFile *>(g_steal_pointer(&file));
}

gboolean sysconfig_get_boolean(const gchar *group, const gchar *key) {
  g_autoptr(GKeyFile) file = load_library_conf();
  if (file == nullptr) {
    KIV_WARNING("%sFailed to get %s %s", group, key);
    return FALSE;
  }
  return g_key_file_get_boolean(file, group, key, nullptr);
}

} // namespace kiv::caps
