// SPDX-License-Identifier: LGPL-2.1-or-later
// Token-grouped configuration over a GLib key file loaded when opened.
#include "wsconfig.h"

#include <cstring>

// Keeps a key file parsed once at opening, so later changes on disk stay unseen until it is opened
// again. Groups are selected by a kind prefix in their name and addressed by their Token key; a
// lookup by token first finds the group name, then reads the key there. Returned strings are
// copies that outlive the handle.
struct WsConf {
  GKeyFile *file;
};

namespace {

// The dot must follow directly: kind "A.B" matches "A.B.x" but not "A.Bc.x". Reading group[n]
// stays in bounds because equality over n characters proves the group is at least that long.
bool of_kind(const gchar *group, const gchar *kind) {
  size_t n = strlen(kind);
  return strncmp(group, kind, n) == 0 && group[n] == '.';
}

} // namespace

extern "C" {

WsConf *ws_conf_open(const gchar *path, GError **error) {
  GKeyFile *file = g_key_file_new();
  if (!g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, error)) {
    g_key_file_free(file);
    return nullptr;
  }
  WsConf *conf = g_new0(WsConf, 1);
  conf->file = file;
  return conf;
}

void ws_conf_close(WsConf *conf) {
  if (conf == nullptr)
    return;
  g_key_file_free(conf->file);
  g_free(conf);
}

gchar *ws_conf_find_grp_by_token(WsConf *conf, const gchar *kind, const gchar *token) {
  if (conf == nullptr || kind == nullptr || token == nullptr)
    return nullptr;
  g_auto(GStrv) groups = g_key_file_get_groups(conf->file, nullptr);
  for (gchar **g = groups; *g != nullptr; ++g) {
    if (!of_kind(*g, kind))
      continue;
    g_autofree gchar *t = g_key_file_get_string(conf->file, *g, "Token", nullptr);
    // A group without a Token gives null, which g_strcmp0 treats as different from the non-null
    // token. With duplicate tokens the first group in the file wins.
    if (g_strcmp0(t, token) == 0)
      return g_strdup(*g);
  }
  return nullptr;
}

gint ws_conf_get_int_value(WsConf *conf, const gchar *group, const gchar *key, gint *value) {
  if (conf == nullptr || group == nullptr || key == nullptr || value == nullptr)
    return 0;
  g_autoptr(GError) error = nullptr;
  gint v = g_key_file_get_integer(conf->file, group, key, &error);
  // The error decides, not the number, since 0 is also a valid value. On failure *value keeps its
  // old content.
  if (error != nullptr)
    return 0;
  *value = v;
  return 1;
}

// Groups without a Token count too, so this can exceed the number of tokens ws_conf_get_all_tokens
// appends.
guint ws_conf_get_group_size(WsConf *conf, const gchar *kind) {
  if (conf == nullptr || kind == nullptr)
    return 0;
  g_auto(GStrv) groups = g_key_file_get_groups(conf->file, nullptr);
  guint n = 0;
  for (gchar **g = groups; *g != nullptr; ++g)
    n += of_kind(*g, kind);
  return n;
}

void ws_conf_get_all_tokens(WsConf *conf, const gchar *kind, GArray *tokens) {
  if (conf == nullptr || kind == nullptr || tokens == nullptr)
    return;
  g_auto(GStrv) groups = g_key_file_get_groups(conf->file, nullptr);
  for (gchar **g = groups; *g != nullptr; ++g) {
    if (!of_kind(*g, kind))
      continue;
    gchar *t = g_key_file_get_string(conf->file, *g, "Token", nullptr);
    if (t != nullptr)
      g_array_append_val(tokens, t);
  }
}

gchar *ws_conf_get_str_value_by_token(WsConf *conf, const gchar *kind, const gchar *key, const gchar *token) {
  g_autofree gchar *group = ws_conf_find_grp_by_token(conf, kind, token);
  if (group == nullptr || key == nullptr)
    return nullptr;
  return g_key_file_get_string(conf->file, group, key, nullptr);
}

} // extern "C"
