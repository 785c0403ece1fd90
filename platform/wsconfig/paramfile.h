/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Parameter-file library: groups and keys of key files, read on demand. */
#ifndef PARAMFILE_H
#define PARAMFILE_H

#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A caller's session: counts the reads made on its behalf. NULL is accepted
 * wherever a session is passed. */
typedef struct ParamFileSession {
  guint reads;
} ParamFileSession;

/* Non-zero with *groups = every group name of the file, in file order
 * (NULL-terminated, g_strfreev) and *count its length. */
gint param_file_get_all_groups(const gchar *path, gchar ***groups, guint *count, ParamFileSession *session);
/* Reads keys of group: after group come triples (const gchar *key, gint size,
 * gchar **value) ended by NULL. Each *value becomes a new string (g_free) no
 * longer than size-1 bytes. Non-zero when every key was read; a missing key
 * or a longer value fails the call. */
gint param_file_get_key_value_pairs_from_group(ParamFileSession *session, const gchar *path, const gchar *group, ...);

#ifdef __cplusplus
}
#endif

#endif /* PARAMFILE_H */
