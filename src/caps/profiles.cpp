// SPDX-License-Identifier: LGPL-2.1-or-later
// Media profile tokens and configuration use counts, from the media
// configuration file.
#include "kivutil.h"

#include <paramfile.h>
#include <wsconfig.h>

#include "common/holders.h"
#include "common/log.h"
#include "common/paths.h"

namespace {

// Builds the list of media profile tokens and counts profiles holding a given value. The list
// comes from the media configuration file, which is loaded once for the group names and again for
// each profile; the count uses a configuration the caller has already opened. Nothing is cached
// here.
constexpr const char media_conf[] = "/etc/ws/onvif/media/media.conf";
constexpr const char profile_kind[] = "WS.ONVIF.Media.Profile";
constexpr const char profile_prefix[] = "WS.ONVIF.Media.Profile.";

} // namespace

extern "C" {

KIV_EXPORT gboolean kiv_util_get_onvif_media_profiles_names(gchar **names, gpointer session) noexcept {
  KIV_RETURN_VAL_IF_FAIL(names != NULL, FALSE);
  std::string path = kiv::fixed_path(media_conf);
  auto *s = static_cast<ParamFileSession *>(session);
  gchar **groups = nullptr;
  guint count = 0;
  gint ok = param_file_get_all_groups(path.c_str(), &groups, &count, s);
  kiv::strv_unique owned(groups);
  if (!ok)
    return FALSE;
  g_autoptr(GString) list = g_string_new(nullptr);
  for (gchar **g = groups; g != nullptr && *g != nullptr; ++g) {
    if (!g_str_has_prefix(*g, profile_prefix))
      continue;
    gchar *token = nullptr;
    // One profile with no Token, or one longer than 63 bytes, fails the whole call and leaves
    // *names unset.
    if (!param_file_get_key_value_pairs_from_group(s, path.c_str(), *g, "Token", 64, &token, nullptr))
      return FALSE;
    // Tokens "a" and "b" become "a b"; with no profiles the result is an empty string and still
    // TRUE.
    if (list->len > 0)
      g_string_append_c(list, ' ');
    g_string_append(list, token);
    g_free(token);
  }
  *names = g_strdup(list->str);
  return TRUE;
}

KIV_EXPORT gint kiv_util_get_usecount(gpointer conf, const gchar *value, const gchar *key) noexcept {
  auto *c = static_cast<WsConf *>(conf);
  guint n = ws_conf_get_group_size(c, profile_kind);
  if (n == 0)
    return 0;
  g_autoptr(GArray) tokens = g_array_new(TRUE, TRUE, sizeof(gchar *));
  ws_conf_get_all_tokens(c, profile_kind, tokens);
  gint count = 0;
  for (guint i = 0; i < tokens->len; ++i) {
    kiv::gunique<> token(g_array_index(tokens, gchar *, i));
    if (i >= n)
      continue; // only the first n tokens are looked at; the rest are freed
    kiv::gunique<> have(ws_conf_get_str_value_by_token(c, profile_kind, key, token.get()));
    // Two nulls compare equal, so a null value counts the profiles that lack the key. Profiles
    // sharing a token all resolve to the first such group, which is then counted repeatedly.
    if (g_strcmp0(have.get(), value) == 0)
      ++count;
  }
  return count;
}

} // extern "C"
