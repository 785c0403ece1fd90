/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake system-operations client: every call fails. */
#include "policykit_system.h"

/* Stands in for the system-operations client by refusing each request at once, with FALSE or, for
   the digest, NULL. Nothing is done to the machine and no state is kept. The GError argument stays
   untouched, so callers meet a failure without an error object. */
gboolean policykit_system_reboot(GError **error) {
  (void)error;
  return FALSE;
}

gboolean policykit_system_reload_service(const gchar *service, GError **error) {
  (void)service;
  (void)error;
  return FALSE;
}

gboolean policykit_system_restart_service(const gchar *service, GError **error) {
  (void)service;
  (void)error;
  return FALSE;
}

gboolean policykit_system_set_time_of_day(gpointer first, gpointer second, GError **error) {
  (void)first;
  (void)second;
  (void)error;
  return FALSE;
}

/* *out is left alone, so it holds whatever the caller put there before the call. */
gboolean policykit_system_read_log_file(gpointer log, gpointer *out, GError **error) {
  (void)log;
  (void)out;
  (void)error;
  return FALSE;
}

gboolean policykit_system_update_release_file(gpointer release, GError **error) {
  (void)release;
  (void)error;
  return FALSE;
}

gpointer policykit_system_digest(gpointer input, GError **error) {
  (void)input;
  (void)error;
  return NULL;
}

/* Neither speed nor duplex is filled in; the return value alone tells the caller so. */
gboolean policykit_system_get_network_speed_duplex(gpointer interface_name, gpointer speed, gpointer duplex,
                                                   GError **error) {
  (void)interface_name;
  (void)speed;
  (void)duplex;
  (void)error;
  return FALSE;
}
