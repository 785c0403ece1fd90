/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Parameter-handler client: privileged writes to the device's parameter
 * store, through the parameter-handler service on the system bus. */
#ifndef POLICYKIT_DURVIK_H
#define POLICYKIT_DURVIK_H

#include <glib.h>

G_BEGIN_DECLS

/* Sets parameter name to value. 0 on success, -1 on failure. */
gint policykit_durvik_set_param(const gchar *name, const gchar *value);

/* Writes the parameter store through to its files. 0 on success, -1 on failure. */
gint policykit_durvik_sync_parameters(void);

G_END_DECLS

#endif /* POLICYKIT_DURVIK_H */
