/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Helpers that the capability queries share.
#pragma once

#include <glib.h>

namespace kiv::caps {

// The library's own configuration file.
inline constexpr const char library_conf[] = "/etc/sysconfig/libkivutil.conf";

// The boolean key of the library configuration file, read afresh; FALSE when
// the group or key is missing or no boolean. A file that cannot be loaded is
// logged ("%sFailed to get %s %s") and gives FALSE.
gboolean sysconfig_get_boolean(const gchar *group, const gchar *key);

// The library configuration file, loaded afresh; NULL when it cannot be
// loaded (nothing logged here).
GKeyFile *load_library_conf();

// TRUE when the parameter can be read and equals expected, ignoring ASCII case.
gboolean param_value_is(const gchar *name, const gchar *expected);

// Test seam: forget the cached PTZ camera count.
void reset_camera_count();

} // namespace kiv::caps
