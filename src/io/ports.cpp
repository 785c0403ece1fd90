// SPDX-License-Identifier: LGPL-2.1-or-later
// Port census over the I/O control state service, and port directions from
// the parameter store.
#include "io/ports.h"

#include <gio/gio.h>

#include "common/log.h"
#include "kivutil.h"

namespace kiv::io {

// The caller's counts are written only after the reply has passed its checks, so on FALSE they
// keep the values they had.
gboolean get_port_counts(guint *inputs, guint *outputs) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    KIV_WARNING_RAW("GetNbrPorts error: %s", error->message);
    return FALSE;
  }
  namespace state = kiv::peers::io_state;
  // Blocks the calling thread until the reply or the timeout. GIO sets error whenever it returns
  // null, which is why the message is read without a check.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(bus, state::bus_name, state::object_path, state::interface,
                                                          state::get_nbr_ports, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                          kiv::peers::default_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    KIV_WARNING_RAW("GetNbrPorts error: %s", error->message);
    return FALSE;
  }
  // No reply type is asked of GIO, so the shape is checked here.
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(uu)"))) {
    KIV_WARNING_RAW("GetNbrPorts error: %s",
                    (std::string("unexpected reply type '") + g_variant_get_type_string(reply) + "'").c_str());
    return FALSE;
  }
  guint in = 0, out = 0;
  g_variant_get(reply, "(uu)", &in, &out);
  if (inputs != nullptr)
    *inputs = in;
  if (outputs != nullptr)
    *outputs = out;
  return TRUE;
}

bool make_name(std::string *out, std::string_view prefix, std::string_view arg, std::string_view suffix) {
  // The sum leaves out the NUL, so a total of name_size - 1 passes and name_size fails, with out
  // untouched.
  if (prefix.size() + arg.size() + suffix.size() >= name_size)
    return false;
  // arg and suffix must not view *out, because this overwrites it before they are appended.
  out->assign(prefix);
  out->append(arg);
  out->append(suffix);
  return true;
}

namespace {

// Port "3" reads "root.IOPort.I3.Direction". A null port, an overlong name or a missing parameter
// gives FALSE, so a port can be neither input nor output.
gboolean direction_ends_with(const gchar *port, const char *suffix) {
  std::string name;
  if (port == nullptr || !make_name(&name, "root.IOPort.I", port, ".Direction"))
    return FALSE;
  g_autofree gchar *direction = kiv_util_get_parameter(name.c_str());
  return direction != nullptr && g_str_has_suffix(direction, suffix);
}

} // namespace

// Leaving off the first letter matches both "Output" and "output"; the rest is case-sensitive.
gboolean port_is_output(const gchar *port) { return direction_ends_with(port, "utput"); }
gboolean port_is_input(const gchar *port) { return direction_ends_with(port, "nput"); }

std::string port_token(gint n) { return std::to_string(n); }

} // namespace kiv::io

extern "C" {

// 2 inputs and 1 output give 3, hence tokens "0" to "2". A failed query also gives 0, so loops
// over the ports do nothing.
KIV_EXPORT gint kiv_get_number_of_ioports(void) noexcept {
  guint inputs = 0, outputs = 0;
  if (!kiv::io::get_port_counts(&inputs, &outputs))
    return 0;
  return static_cast<gint>(inputs + outputs);
}

// kiv_get_digital_inputs sizes its array by this count but picks ports by their direction
// parameter, so it must stop at whichever runs out first.
KIV_EXPORT gint kiv_get_number_of_digital_inputs(void) noexcept {
  guint inputs = 0;
  if (!kiv::io::get_port_counts(&inputs, nullptr))
    return 0;
  return static_cast<gint>(inputs);
}

KIV_EXPORT gint kiv_get_number_of_relay_outputs(void) noexcept {
  guint outputs = 0;
  if (!kiv::io::get_port_counts(nullptr, &outputs))
    return 0;
  return static_cast<gint>(outputs);
}

} // extern "C"
