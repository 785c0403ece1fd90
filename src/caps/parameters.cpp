// SPDX-License-Identifier: LGPL-2.1-or-later
// Parameter comparisons shared by the capability queries.
#include "kivutil.h"

#include "caps/caps.h"
#include "common/holders.h"

namespace kiv::caps {

gboolean param_value_is(const gchar *name, const gchar *expected) {
  kiv::gunique<> value(kiv_util_get_parameter(name));
  return value && g_ascii_strcasecmp(value.get(), expected) == 0;
}

} // namespace kiv::caps
