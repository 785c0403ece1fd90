/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The port census and port directions, shared by relay outputs and digital
// inputs. Ports are numbered 0 to N-1 over inputs and outputs together; a
// port's token is its number in decimal.
#pragma once

#include <glib.h>
#include <string>
#include <string_view>

#include "common/dbus_peers.h"

namespace kiv::io {

// Parameter and object names are limited to this many bytes with their NUL.
using kiv::peers::name_size;

// One "GetNbrPorts" call; stores the counts through the pointers that are
// not NULL. FALSE (logged) when the bus or the service cannot answer.
gboolean get_port_counts(guint *inputs, guint *outputs);

// prefix + arg + suffix as a name of at most name_size - 1 bytes. false
// when it would not fit: a cut name would name some other parameter or
// object.
bool make_name(std::string *out, std::string_view prefix, std::string_view arg, std::string_view suffix);

// The port's direction parameter ends in "utput" / "nput".
gboolean port_is_output(const gchar *port);
gboolean port_is_input(const gchar *port);

// The token of port number n.
std::string port_token(gint n);

} // namespace kiv::io
