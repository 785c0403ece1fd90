// SPDX-License-Identifier: LGPL-2.1-or-later
// Parameter files read on demand: each call loads the key file afresh.
#include "paramfile.h"

#include <cstdarg>
#include <cstring>

namespace {

// Answers key-file lookups with no state kept between calls. Both public functions go through
// load, which parses the file anew and returns a key file the caller must free, or null for a null
// path or a failed load. A session counts attempts, including failed ones. The group reader
// gathers its strings first and hands them out at the end, so a failed call leaves the caller's
// pointers untouched.
GKeyFile *load(const gchar *path, ParamFileSession *session) {
  if (session != nullptr)
    ++session->reads;
  GKeyFile *file = g_key_file_new();
  if (path == nullptr || !g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr)) {
    g_key_file_free(file);
    return nullptr;
  }
  return file;
}

} // namespace

extern "C" {

gint param_file_get_all_groups(const gchar *path, gchar ***groups, guint *count, ParamFileSession *session) {
  if (groups == nullptr || count == nullptr)
    return 0;
  g_autoptr(GKeyFile) file = load(path, session);
  if (file == nullptr)
    return 0;
  gsize n = 0;
  *groups = g_key_file_get_groups(file, &n);
  *count = static_cast<guint>(n);
  return 1;
}

gint param_file_get_key_value_pairs_from_group(ParamFileSession *session, const gchar *path, const gchar *group, ...) {
  g_autoptr(GKeyFile) file = load(path, session);
  bool ok = file != nullptr && group != nullptr;
  // Values are stored only when every key was read.
  g_autoptr(GPtrArray) values = g_ptr_array_new_with_free_func(g_free);
  g_autoptr(GPtrArray) outs = g_ptr_array_new();
  va_list ap;
  va_start(ap, group);
  while (const gchar *key = va_arg(ap, const gchar *)) {
    gint size = va_arg(ap, gint);
    gchar **value = va_arg(ap, gchar **);
    if (!ok)
      continue;
    gchar *v = g_key_file_get_string(file, group, key, nullptr);
    // size includes the terminator: with 64, a value of 63 bytes fits and one of 64 fails the
    // call.
    if (v == nullptr || value == nullptr || size <= 0 || strlen(v) >= static_cast<size_t>(size)) {
      g_free(v);
      ok = false;
      continue;
    }
    g_ptr_array_add(values, v);
    g_ptr_array_add(outs, value);
  }
  va_end(ap);
  if (!ok)
    return 0;
  // Stealing index 0 shifts the rest down, so the i-th output gets the i-th value. A stolen string
  // escapes the array's g_free and belongs to the caller.
  for (guint i = 0; i < outs->len; ++i)
    *static_cast<gchar **>(g_ptr_array_index(outs, i)) = static_cast<gchar *>(g_ptr_array_steal_index(values, 0));
  return 1;
}

} // extern "C"
