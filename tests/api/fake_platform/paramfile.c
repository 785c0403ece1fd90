/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake parameter-file library: no file can be read. */
#include "paramfile.h"

gint param_file_get_all_groups(const gchar *path, gchar ***groups, guint *count, ParamFileSession *session) {
  (void)path;
  (void)groups;
  (void)count;
  (void)session;
  return 0;
}

gint param_file_get_key_value_pairs_from_group(ParamFileSession *session, const gchar *path, const gchar *group, ...) {
  (void)session;
  (void)path;
  (void)group;
  return 0;
}
