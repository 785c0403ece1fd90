/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake web-service configuration library: no file can be opened. */
#include "wsconfig.h"

/* Stands in for the configuration library with a store that cannot be opened: the open call gives
   NULL and leaves *error unset. The lookups ignore their handle and find nothing, whatever they
   are asked. */
WsConf *ws_conf_open(const gchar *path, GError **error) {
  (void)path;
  (void)error;
  return NULL;
}

void ws_conf_close(WsConf *conf) { (void)conf; }

gchar *ws_conf_find_grp_by_token(WsConf *conf, const gchar *kind, const gchar *token) {
  (void)conf;
  (void)kind;
  (void)token;
  return NULL;
}

gint ws_conf_get_int_value(WsConf *conf, const gchar *group, const gchar *key, gint *value) {
  (void)conf;
  (void)group;
  (void)key;
  (void)value;
  return 0;
}

guint ws_conf_get_group_size(WsConf *conf, const gchar *kind) {
  (void)conf;
  (void)kind;
  return 0;
}

/* Appends nothing, so the array keeps its length, in agreement with the group size of 0 above. */
void ws_conf_get_all_tokens(WsConf *conf, const gchar *kind, GArray *tokens) {
  (void)conf;
  (void)kind;
  (void)tokens;
}

gchar *ws_conf_get_str_value_by_token(WsConf *conf, const gchar *kind, const gchar *key, const gchar *token) {
  (void)conf;
  (void)kind;
  (void)key;
  (void)token;
  return NULL;
}
