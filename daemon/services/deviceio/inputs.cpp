// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service's digital inputs: their list, options and
// configuration.
#include <glib.h>

#include <algorithm>

#include "services/context.h"
#include "services/deviceio/deviceio.h"
#include "camera/facts.h"
#include "holders.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

// A token that names no digital input.
int unknown_input(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, "Unknown digital input token");
  return SOAP_FAULT;
}

} // namespace

int __tmd__GetDigitalInputs(struct soap *soap, struct _tmd__GetDigitalInputs *,
                            struct _tmd__GetDigitalInputsResponse *response) {
  std::shared_ptr<const camera::facts::Io> io = camera::facts::io();
  const auto count = static_cast<int>(io->inputs.size());
  auto *inputs = count > 0 ? services::context_array<tt__DigitalInput>(soap, count) : nullptr;
  if (count > 0 && inputs == nullptr)
    return soap->error = SOAP_EOM;
  for (int i = 0; i < count; i++) {
    const camera::facts::Input &in = io->inputs[i];
    if ((inputs[i].token = xsoap_strdup(soap, in.token.c_str())) == nullptr)
      return soap->error = SOAP_EOM;
    // An idle state the device could not report is left out rather than
    // sent as a value outside the enumeration.
    if (in.idle_state == tt__DigitalIdleState__closed || in.idle_state == tt__DigitalIdleState__open) {
      inputs[i].IdleState = services::context_value(soap, static_cast<enum tt__DigitalIdleState>(*in.idle_state));
      if (inputs[i].IdleState == nullptr)
        return soap->error = SOAP_EOM;
    }
  }
  response->DigitalInputs = inputs;
  response->__sizeDigitalInputs = count;
  return SOAP_OK;
}

int __tmd__GetDigitalInputConfigurationOptions(struct soap *soap,
                                               struct _tmd__GetDigitalInputConfigurationOptions *request,
                                               struct _tmd__GetDigitalInputConfigurationOptionsResponse *response) {
  std::shared_ptr<const camera::facts::Io> io = camera::facts::io();
  const struct tt__DigitalInputOptions *options = io->input_options;
  bool known = request->Token == nullptr;
  for (const camera::facts::Input &in : io->inputs)
    known = known || in.token == request->Token;
  if (options == nullptr || !known)
    return unknown_input(soap);
  // The library's record is shared and read-only: its states are answered
  // in the device I/O service's own record, which gSOAP only reads.
  auto *answer = static_cast<tmd__DigitalInputConfigurationOptions *>(
      xsoap_malloc0(soap, sizeof(tmd__DigitalInputConfigurationOptions)));
  if (answer == nullptr)
    return soap->error = SOAP_EOM;
  answer->__sizeIdleState = options->__sizeIdleState;
  answer->IdleState = options->IdleState;
  response->DigitalInputOptions = answer;
  return SOAP_OK;
}

int __tmd__SetDigitalInputConfigurations(struct soap *soap, struct _tmd__SetDigitalInputConfigurations *request,
                                         struct _tmd__SetDigitalInputConfigurationsResponse *) {
  // One configuration an input at most: a longer list is refused before
  // any input is looked up (each costs the camera several calls).
  gint inputs = kiv_get_number_of_digital_inputs();
  if (request->__sizeDigitalInputs > std::max(inputs, 0)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARGS,
                       "Too many configurations: more than the device has inputs");
    return SOAP_FAULT;
  }
  // Every token is checked before anything is changed.
  for (int i = 0; i < request->__sizeDigitalInputs; i++) {
    if (kiv_get_digital_input_options(soap, request->DigitalInputs[i].token) == nullptr)
      return unknown_input(soap);
    if (request->DigitalInputs[i].IdleState == nullptr) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARGS, "An IdleState is required for each input");
      return SOAP_FAULT;
    }
  }
  // The model reads the inputs again whatever came of it.
  kiv::scope_exit reread([] { camera::facts::io_written(); });
  for (int i = 0; i < request->__sizeDigitalInputs; i++)
    if (!kiv_set_digital_input_options(&request->DigitalInputs[i])) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The input could not be configured");
      return SOAP_FAULT;
    }
  return SOAP_OK;
}
