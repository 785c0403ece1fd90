// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/relays.h"

#include <glib.h>

#include "services/context.h"
#include "camera/facts.h"
#include "kivutil.h"
#include "onvifdH.h"

namespace kivd::relays {

namespace {

// The relay of token with its settings, or nullptr.
const camera::facts::Relay *configured(const camera::facts::Io &io, const char *token) {
  for (const camera::facts::Relay &r : io.relays)
    if (token != nullptr && r.token == token && r.settings.has_value())
      return &r;
  return nullptr;
}

} // namespace

int list(struct soap *soap, int *count, struct tt__RelayOutput **outputs) {
  // The outputs are those the library lists options for; a relay whose
  // parameters are incomplete is not a usable one.
  std::shared_ptr<const camera::facts::Io> io = camera::facts::io();
  *count = 0;
  *outputs = nullptr;
  if (io->relays.empty())
    return SOAP_OK;
  auto *list = services::context_array<tt__RelayOutput>(soap, io->relays.size());
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  int filled = 0;
  for (const camera::facts::Relay &r : io->relays) {
    if (!r.settings.has_value())
      continue;
    auto *settings = services::context_new<tt__RelayOutputSettings>(soap);
    if (settings == nullptr || (list[filled].token = xsoap_strdup(soap, r.token.c_str())) == nullptr ||
        (settings->DelayTime = xsoap_strdup(soap, r.settings->delay_time.c_str())) == nullptr)
      return soap->error = SOAP_EOM;
    settings->Mode = static_cast<enum tt__RelayMode>(r.settings->mode);
    settings->IdleState = static_cast<enum tt__RelayIdleState>(r.settings->idle_state);
    list[filled].Properties = settings;
    filled++;
  }
  *count = filled;
  *outputs = list;
  return SOAP_OK;
}

int configure(struct soap *soap, const char *token, const struct tt__RelayOutputSettings *settings) {
  // The library answers a refused token or delay time with its fault.
  bool done = kiv_set_relay_output_settings(soap, token, settings) != FALSE;
  camera::facts::io_written();
  return done ? SOAP_OK : SOAP_FAULT;
}

int set_state(struct soap *soap, const char *token, bool active) {
  if (configured(*camera::facts::io(), token) == nullptr) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_RELAY_TOKEN, nullptr);
    return SOAP_FAULT;
  }
  if (!kiv_set_relay_output(token, active)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The relay could not be switched");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

} // namespace kivd::relays
