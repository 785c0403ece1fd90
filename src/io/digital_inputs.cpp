// SPDX-License-Identifier: LGPL-2.1-or-later
// Digital inputs: the inputs among the ports, and their idle state, which is
// the "Trig" property of the input's object in the legacy I/O configuration
// service.
#include "kivutil.h"

#include <cstring>
#include <gio/gio.h>
#include <string>

#include "common/dbus_peers.h"
#include "common/log.h"
#include "io/ports.h"
#include "onvifH.h"

namespace {

namespace legacy = kiv::peers::legacy_io;

// The input's object path; false when the token gives no valid path that
// fits.
bool input_object_path(const gchar *token, std::string *path) {
  return kiv::io::make_name(path, legacy::object_path_prefix, token, "") && g_variant_is_object_path(path->c_str());
}

// The value stored for an input whose "Trig" cannot be read: no state of
// the enumeration.
constexpr int no_idle_state = -1;

// closed or open from "Trig"; no_idle_state when it cannot be read as a
// string.
int read_idle_state(const std::string &path) {
  g_autoptr(GVariant) trig =
      kiv_util_get_dbus_parameter(legacy::bus_name, path.c_str(), legacy::input_interface, legacy::trig);
  if (trig == nullptr || !g_variant_is_of_type(trig, G_VARIANT_TYPE_STRING))
    return no_idle_state;
  return g_str_has_suffix(g_variant_get_string(trig, nullptr), "losed") ? tt__DigitalIdleState__closed
                                                                        : tt__DigitalIdleState__open;
}

// The daemon reads the state as the int that the generated enumeration is
// stored in; -1 is no value of the C++ enumeration, so it is stored as an
// int.
static_assert(sizeof(tt__DigitalIdleState) == sizeof(int));
void store_idle_state(tt__DigitalIdleState *slot, int state) { memcpy(slot, &state, sizeof state); }

// The one options record, shared by every caller and never written.
const tt__DigitalInputOptions &shared_options() {
  static const tt__DigitalIdleState states[] = {tt__DigitalIdleState__open, tt__DigitalIdleState__closed};
  static const tt__DigitalInputOptions options = [] {
    tt__DigitalInputOptions o;
    o.__sizeIdleState = 2;
    o.IdleState = const_cast<tt__DigitalIdleState *>(states);
    return o;
  }();
  return options;
}

} // namespace

extern "C" {

KIV_EXPORT struct tt__DigitalInput *kiv_get_digital_inputs(struct soap *soap, gint *count) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, NULL);
  KIV_RETURN_VAL_IF_FAIL(count != NULL, NULL);
  *count = 0;
  const gint inputs = kiv_get_number_of_digital_inputs();
  if (inputs <= 0)
    return nullptr;
  auto *records =
      static_cast<tt__DigitalInput *>(xsoap_malloc0(soap, static_cast<size_t>(inputs) * sizeof(tt__DigitalInput)));
  if (records == nullptr)
    return nullptr;
  const gint ports = kiv_get_number_of_ioports();
  gint filled = 0;
  for (gint n = 0; n < ports && filled < inputs; ++n) {
    const std::string token = kiv::io::port_token(n);
    if (!kiv::io::port_is_input(token.c_str()))
      continue;
    tt__DigitalInput &r = records[filled];
    r.token = xsoap_strdup(soap, token.c_str());
    r.IdleState = static_cast<tt__DigitalIdleState *>(xsoap_malloc0(soap, sizeof(tt__DigitalIdleState)));
    if (r.token == nullptr || r.IdleState == nullptr)
      break;
    std::string path;
    input_object_path(token.c_str(), &path);
    store_idle_state(r.IdleState, read_idle_state(path));
    ++filled;
  }
  *count = filled;
  return records;
}

KIV_EXPORT const struct tt__DigitalInputOptions *kiv_get_digital_input_options(struct soap *soap,
                                                                               const gchar *port) noexcept {
  (void)soap;
  if (port != nullptr && !kiv::io::port_is_input(port))
    return nullptr;
  return &shared_options();
}

KIV_EXPORT gboolean kiv_set_digital_input_options(const struct tt__DigitalInput *input) noexcept {
  if (input == nullptr || input->token == nullptr || input->IdleState == nullptr)
    return FALSE;
  std::string path;
  if (!input_object_path(input->token, &path))
    return FALSE;
  // Any value but closed is open; read as int, so that values outside the
  // enumeration are read as they are.
  int state;
  memcpy(&state, input->IdleState, sizeof state);
  const char *trig = state != tt__DigitalIdleState__closed ? "open" : "closed";
  return kiv_util_set_dbus_parameter(
      legacy::bus_name, path.c_str(),
      g_variant_new("(ssv)", legacy::input_interface, legacy::trig, g_variant_new_bytestring(trig)));
}

} // extern "C"
