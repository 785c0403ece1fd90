// SPDX-License-Identifier: LGPL-2.1-or-later
// The media configuration file's profiles, read and written with GKeyFile.
#include "camera/media_file.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <set>

#include "core/atomic_file.h"

namespace kivd::camera::media_file {
namespace {

// Each public function loads the whole file into a fresh GKeyFile and keeps nothing between calls.
// Adding and removing follow one path: load, list the profiles from the parsed groups, change the
// key file in memory, then write it all back through one atomic replacement. A refusal (exists,
// fixed, missing) returns before that write, so the file on disk stays untouched.
constexpr char profile_prefix[] = "WS.ONVIF.Media.Profile.";
constexpr char fixed_key[] = "Fixed";

bool load(const std::string &path, GKeyFile *file, std::string &error, bool *missing = nullptr) {
  g_autoptr(GError) gerr = nullptr;
  // save() writes out what was parsed here, so comments not kept at this point would vanish from
  // the file on the next change.
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &gerr)) {
    error = "cannot read " + path + ": " + gerr->message;
    // Stays false for a file that exists but cannot be opened or parsed, which lets a caller tell
    // that from an absent one.
    if (missing != nullptr)
      *missing = g_error_matches(gerr, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    return false;
  }
  return true;
}

std::vector<FileProfile> read_profiles(GKeyFile *file) {
  std::vector<FileProfile> out;
  g_auto(GStrv) groups = g_key_file_get_groups(file, nullptr);
  for (gchar **g = groups; *g != nullptr; ++g) {
    if (!g_str_has_prefix(*g, profile_prefix))
      continue;
    g_autofree gchar *token = g_key_file_get_string(file, *g, "Token", nullptr);
    g_autofree gchar *name = g_key_file_get_string(file, *g, "Name", nullptr);
    g_autofree gchar *fixed = g_key_file_get_string(file, *g, fixed_key, nullptr);
    // Only the exact text "false" marks a created profile; a group without the key, or with
    // "False" or "0", counts as fixed and cannot be removed.
    out.push_back({*g, token != nullptr ? token : "", name != nullptr ? name : "", g_strcmp0(fixed, "false") != 0});
  }
  return out;
}

// Writes file to path in place of the old one, with the old one's mode.
bool save(const std::string &path, GKeyFile *file, std::string &error) {
  GStatBuf st;
  unsigned mode = g_stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  gsize length = 0;
  g_autofree gchar *data = g_key_file_to_data(file, &length, nullptr);
  return atomic_file::replace(path, std::string_view(data, length), error, mode);
}

} // namespace

std::optional<std::vector<FileProfile>> profiles(const std::string &path, std::string &error, bool *missing) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (missing != nullptr)
    *missing = false;
  if (!load(path, file, error, missing))
    return std::nullopt;
  return read_profiles(file);
}

Change add_profile(const std::string &path, const std::string &token, const std::string &name, std::string &error) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!load(path, file, error))
    return Change::failed;
  std::set<std::string> groups;
  for (const FileProfile &p : read_profiles(file)) {
    if (p.token == token)
      return Change::exists;
    groups.insert(p.group);
  }
  unsigned index = 0;
  // Fills gaps left by removals: with groups 0, 1 and 3 present, the new profile gets 2.
  while (groups.count(profile_prefix + std::to_string(index)) != 0)
    index++;
  const std::string group = profile_prefix + std::to_string(index);
  g_key_file_set_string(file, group.c_str(), "Token", token.c_str());
  g_key_file_set_string(file, group.c_str(), "Name", name.c_str());
  g_key_file_set_string(file, group.c_str(), fixed_key, "false");
  return save(path, file, error) ? Change::done : Change::failed;
}

Change remove_profile(const std::string &path, const std::string &token, std::string &error) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!load(path, file, error))
    return Change::failed;
  // Walks a copied list, so dropping the group from the key file does not disturb the loop; the
  // first profile with the token decides the result.
  for (const FileProfile &p : read_profiles(file)) {
    if (p.token != token)
      continue;
    if (p.fixed)
      return Change::fixed;
    g_key_file_remove_group(file, p.group.c_str(), nullptr);
    return save(path, file, error) ? Change::done : Change::failed;
  }
  return Change::missing;
}

} // namespace kivd::camera::media_file
