/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The duration parsers written the slow, literal way: the text after the
// prefix is split with a regular expression compiled on every call and the
// pieces are read by position. The library's direct parsers must agree with
// these on every input (tests) and beat them by a wide margin (bench).
#pragma once

#include <glib.h>

namespace reference {

gint parse_xsd_duration(const gchar *text, gint *seconds);
gint parse_xsd_durationd(const gchar *text, gdouble *seconds);

} // namespace reference
