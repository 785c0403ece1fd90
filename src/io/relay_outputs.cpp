// SPDX-License-Identifier: LGPL-2.1-or-later
// Relay outputs: switching over the I/O control state service, settings in
// the parameter store ("root.IOPort.I<token>.Output.Mode", ".DelayTime",
// ".Active"), and the options that a relay offers.
#include "kivutil.h"

#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <string>
#include <vector>

#include "common/log.h"
#include "io/ports.h"
#include "onvifH.h"

namespace {

using kiv::io::make_name;

// The three parameter names of a relay; false when a name would not fit.
struct RelayNames {
  std::string mode, delay_time, active;
};

bool relay_names(const gchar *port, RelayNames *names) {
  std::string base;
  return make_name(&base, "root.IOPort.I", port, ".Output") && make_name(&names->mode, base, "", ".Mode") &&
         make_name(&names->delay_time, base, "", ".DelayTime") && make_name(&names->active, base, "", ".Active");
}

// A parameter value, or NULL when the name does not fit or the store has
// no such parameter.
gchar *read_parameter(const std::string &name) { return kiv_util_get_parameter(name.c_str()); }

// The stored delay time, read as C's strtoul with base 0 (hex and octal
// included) and kept to 32 bits.
guint32 delay_seconds(const gchar *value) { return static_cast<guint32>(strtoul(value, nullptr, 0)); }

// The time of the first step of a monostable relay, in milliseconds:
// computed wide and kept to the largest time a step can carry.
gint32 delay_step_ms(guint32 seconds) {
  const guint64 ms = static_cast<guint64>(seconds) * 1000u;
  return ms > G_MAXINT32 ? G_MAXINT32 : static_cast<gint32>(ms);
}

} // namespace

extern "C" {

KIV_EXPORT gboolean kiv_set_relay_output(const gchar *port, gboolean active) noexcept {
  gboolean number_error = FALSE;
  const gint port_number = static_cast<gint>(string_to_gint(port, &number_error));
  if (number_error)
    return FALSE;
  if (!kiv::io::port_is_output(port))
    return FALSE;
  RelayNames names;
  if (!relay_names(port, &names))
    return FALSE;
  g_autofree gchar *mode = read_parameter(names.mode);
  if (mode == nullptr)
    return FALSE;
  bool has_delay = false;
  guint32 delay = 0;
  if (g_strcmp0(mode, "monostable") == 0) {
    g_autofree gchar *delay_value = read_parameter(names.delay_time);
    if (delay_value == nullptr)
      return FALSE;
    delay = delay_seconds(delay_value);
    // strtoul gives this for "-1" too: no delay.
    has_delay = delay != G_MAXUINT32;
  }

  g_autoptr(GError) error = nullptr;
  namespace state = kiv::peers::io_state;
  g_autoptr(GDBusProxy) proxy =
      g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, nullptr, state::bus_name,
                                    state::object_path, state::interface, nullptr, &error);
  if (proxy == nullptr)
    return FALSE;

  const gboolean on = active ? TRUE : FALSE;
  GVariantBuilder steps;
  g_variant_builder_init(&steps, G_VARIANT_TYPE("a(bi)"));
  // A monostable relay returns to its idle state after the delay; switched
  // to that state it stays there, so only the switch to active gets the
  // return step.
  if (has_delay && on) {
    g_variant_builder_add(&steps, "(bi)", TRUE, delay_step_ms(delay));
    g_variant_builder_add(&steps, "(bi)", FALSE, 0);
  } else {
    g_variant_builder_add(&steps, "(bi)", on, 0);
  }
  g_autoptr(GVariant) reply = g_dbus_proxy_call_sync(
      proxy, state::start_action_sequence, g_variant_new("(uba(bi))", static_cast<guint32>(port_number), FALSE, &steps),
      G_DBUS_CALL_FLAGS_NONE, kiv::peers::default_timeout_ms, nullptr, &error);
  if (reply != nullptr)
    return TRUE;
  // A relay that is already running a sequence counts as switched.
  if (strstr(error->message, "IOControl.Error.Busy") != nullptr)
    return TRUE;
  KIV_WARNING_RAW("StartActionSequence error: %s", error->message);
  return FALSE;
}

KIV_EXPORT gboolean kiv_set_relay_output_settings(struct soap *soap, const gchar *port,
                                                  const struct tt__RelayOutputSettings *settings) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, FALSE);
  KIV_RETURN_VAL_IF_FAIL(port != NULL, FALSE);
  KIV_RETURN_VAL_IF_FAIL(settings != NULL, FALSE);

  RelayNames names;
  g_autofree gchar *active = nullptr;
  if (relay_names(port, &names))
    active = read_parameter(names.active);
  if (active == nullptr || *active == '\0') {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_RELAY_TOKEN, nullptr);
    return FALSE;
  }
  // The delay is checked before anything is written, so that a refused
  // request leaves the relay as it was. A negative duration parses, but no
  // relay has such a delay: stored, it would be read as unsigned, some 136
  // years.
  gint delay = 0;
  if (settings->DelayTime == nullptr || kiv_parse_xsd_duration(settings->DelayTime, &delay) != 0 || delay < 0) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_MODE_ERROR, nullptr);
    return FALSE;
  }
  // The stored "Active" is the state the relay takes when active, the
  // opposite of its idle state.
  const std::string delay_text = std::to_string(delay);
  const struct {
    const std::string &name;
    const char *value;
  } writes[] = {
      {names.active, settings->IdleState == tt__RelayIdleState__open ? "closed" : "open"},
      {names.delay_time, delay_text.c_str()},
      {names.mode, settings->Mode == tt__RelayMode__Bistable ? "bistable" : "monostable"},
  };
  for (const auto &w : writes) {
    if (kiv_util_set_parameter(w.name.c_str(), w.value) != 0) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, nullptr);
      return FALSE;
    }
  }
  return TRUE;
}

KIV_EXPORT gboolean kiv_get_relay_output(struct soap *soap, const gchar *port,
                                         struct tt__RelayOutputSettings *settings) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, FALSE);
  KIV_RETURN_VAL_IF_FAIL(settings != NULL, FALSE);
  RelayNames names;
  if (!kiv::io::port_is_output(port) || !relay_names(port, &names))
    return FALSE;

  g_autofree gchar *active = read_parameter(names.active);
  if (active == nullptr)
    return FALSE;
  settings->IdleState = g_str_has_suffix(active, "losed") ? tt__RelayIdleState__open : tt__RelayIdleState__closed;

  g_autofree gchar *delay_value = read_parameter(names.delay_time);
  if (delay_value == nullptr)
    return FALSE;
  auto *delay = static_cast<char *>(xsoap_malloc(soap, kiv::io::name_size));
  if (delay == nullptr)
    return FALSE;
  // Unsigned, so that every stored delay reads back as a duration.
  g_snprintf(delay, kiv::io::name_size, "PT%" G_GUINT32_FORMAT "S", delay_seconds(delay_value));
  settings->DelayTime = delay;

  g_autofree gchar *mode = read_parameter(names.mode);
  if (mode == nullptr)
    return FALSE;
  settings->Mode = g_strcmp0(mode, "monostable") == 0 ? tt__RelayMode__Monostable : tt__RelayMode__Bistable;
  return TRUE;
}

KIV_EXPORT struct tt__RelayOutputOptions *kiv_get_relay_output_options(struct soap *soap, const gchar *port,
                                                                       gint *count) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, NULL);
  KIV_RETURN_VAL_IF_FAIL(count != NULL, NULL);
  std::vector<std::string> tokens;
  if (port == nullptr) {
    const gint ports = kiv_get_number_of_ioports();
    for (gint n = 0; n < ports; ++n) {
      std::string token = kiv::io::port_token(n);
      if (kiv::io::port_is_output(token.c_str()))
        tokens.push_back(std::move(token));
    }
  } else if (kiv::io::port_is_output(port)) {
    tokens.emplace_back(port);
  }
  *count = 0;
  if (tokens.empty())
    return nullptr;

  auto *options =
      static_cast<tt__RelayOutputOptions *>(xsoap_malloc0(soap, tokens.size() * sizeof(tt__RelayOutputOptions)));
  if (options == nullptr)
    return nullptr;
  for (size_t i = 0; i < tokens.size(); ++i) {
    tt__RelayOutputOptions &o = options[i];
    auto *modes = static_cast<tt__RelayMode *>(xsoap_malloc0(soap, 2 * sizeof(tt__RelayMode)));
    o.token = xsoap_strdup(soap, tokens[i].c_str());
    if (modes == nullptr || o.token == nullptr)
      return nullptr;
    modes[0] = tt__RelayMode__Monostable;
    modes[1] = tt__RelayMode__Bistable;
    o.__sizeMode = 2;
    o.Mode = modes;
    // From 1 to 10000 seconds; a constant, never released.
    o.DelayTimes = const_cast<char *>("1 10000");
  }
  *count = static_cast<gint>(tokens.size());
  return options;
}

} // extern "C"
