// SPDX-License-Identifier: LGPL-2.1-or-later
#include "relays.h"

#include <glib.h>

#include "kivutil.h"
#include "onvifdH.h"

namespace relays {

int list(struct soap *soap, int *count, struct tt__RelayOutput **outputs) {
  // The outputs are those the library lists options for; their settings
  // come from the port parameters.
  gint n = 0;
  struct tt__RelayOutputOptions *options = kiv_get_relay_output_options(soap, nullptr, &n);
  *count = 0;
  *outputs = nullptr;
  if (n <= 0)
    return SOAP_OK;
  auto *list = static_cast<tt__RelayOutput *>(xsoap_malloc0(soap, sizeof(tt__RelayOutput) * n));
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  int filled = 0;
  for (gint i = 0; i < n; i++) {
    auto *settings = static_cast<tt__RelayOutputSettings *>(xsoap_malloc0(soap, sizeof(tt__RelayOutputSettings)));
    if (settings == nullptr)
      return soap->error = SOAP_EOM;
    if (!kiv_get_relay_output(soap, options[i].token, settings))
      continue; // its parameters are incomplete: not a usable relay
    list[filled].token = options[i].token;
    list[filled].Properties = settings;
    filled++;
  }
  *count = filled;
  *outputs = list;
  return SOAP_OK;
}

int configure(struct soap *soap, const char *token, const struct tt__RelayOutputSettings *settings) {
  // The library answers a refused token or delay time with its fault.
  return kiv_set_relay_output_settings(soap, token, settings) ? SOAP_OK : SOAP_FAULT;
}

int set_state(struct soap *soap, const char *token, bool active) {
  tt__RelayOutputSettings current = {};
  if (!kiv_get_relay_output(soap, token, &current)) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_RELAY_TOKEN, nullptr);
    return SOAP_FAULT;
  }
  if (!kiv_set_relay_output(token, active)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The relay could not be switched");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

} // namespace relays
