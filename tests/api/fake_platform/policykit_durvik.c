/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake parameter-handler client: every call fails. */
#include "policykit_durvik.h"

gint policykit_durvik_set_param(const gchar *name, const gchar *value) {
  (void)name;
  (void)value;
  return -1;
}

gint policykit_durvik_sync_parameters(void) { return -1; }
