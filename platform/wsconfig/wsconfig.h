/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Web-service configuration library: token-grouped configuration files.
 * A group of kind K is a key-file group named "K.<anything>"; its key
 * "Token" is the token that addresses it. */
#ifndef WSCONFIG_H
#define WSCONFIG_H

#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsConf WsConf;

/* The configuration held in the key file at path (ws_conf_close), or NULL with error set. */
WsConf *ws_conf_open(const gchar *path, GError **error);
/* Releases a handle; NULL is harmless. */
void ws_conf_close(WsConf *conf);

/* The name of the group of that kind whose Token is token (g_free), or NULL. */
gchar *ws_conf_find_grp_by_token(WsConf *conf, const gchar *kind, const gchar *token);
/* Non-zero when *value now holds the integer value of key in group. */
gint ws_conf_get_int_value(WsConf *conf, const gchar *group, const gchar *key, gint *value);
/* The number of groups of that kind. */
guint ws_conf_get_group_size(WsConf *conf, const gchar *kind);
/* Appends the Token of every group of that kind that has one, in file order,
 * as new strings (g_free), to an array of gchar*. */
void ws_conf_get_all_tokens(WsConf *conf, const gchar *kind, GArray *tokens);
/* The value of key in the group of that kind whose Token is token (g_free), or NULL. */
gchar *ws_conf_get_str_value_by_token(WsConf *conf, const gchar *kind, const gchar *key, const gchar *token);

#ifdef __cplusplus
}
#endif

#endif /* WSCONFIG_H */
