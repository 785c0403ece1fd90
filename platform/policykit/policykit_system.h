/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* System-operations client: privileged operations on the device. Every call
 * returns non-zero on success; error may be NULL. The opaque arguments are
 * passed on as the operation defines them. */
#ifndef POLICYKIT_SYSTEM_H
#define POLICYKIT_SYSTEM_H

#include <glib.h>

G_BEGIN_DECLS

gboolean policykit_system_reboot(GError **error);
gboolean policykit_system_reload_service(const gchar *service, GError **error);
gboolean policykit_system_restart_service(const gchar *service, GError **error);
gboolean policykit_system_set_time_of_day(gpointer first, gpointer second, GError **error);
/* On success *out may hold the log contents, owned by the caller. */
gboolean policykit_system_read_log_file(gpointer log, gpointer *out, GError **error);
gboolean policykit_system_update_release_file(gpointer release, GError **error);
/* The digest of input, or NULL. */
gpointer policykit_system_digest(gpointer input, GError **error);
gboolean policykit_system_get_network_speed_duplex(gpointer interface_name, gpointer speed, gpointer duplex,
                                                   GError **error);

G_END_DECLS

#endif /* POLICYKIT_SYSTEM_H */
