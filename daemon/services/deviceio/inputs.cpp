// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service's digital inputs: their list, options and
// configuration.
#include <glib.h>

#include <algorithm>

#include "deviceio.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "server.h"

namespace {

// A token that names no digital input.
int unknown_input(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, "Unknown digital input token");
  return SOAP_FAULT;
}

} // namespace

int __tmd__GetDigitalInputs(struct soap *soap, struct _tmd__GetDigitalInputs *,
                            struct _tmd__GetDigitalInputsResponse *response) {
  gint count = 0;
  struct tt__DigitalInput *inputs = kiv_get_digital_inputs(soap, &count);
  // An idle state the device could not report is left out rather than sent
  // as a value outside the enumeration.
  for (gint i = 0; i < count; i++)
    if (inputs[i].IdleState != nullptr && *inputs[i].IdleState != tt__DigitalIdleState__closed &&
        *inputs[i].IdleState != tt__DigitalIdleState__open)
      inputs[i].IdleState = nullptr;
  response->DigitalInputs = inputs;
  response->__sizeDigitalInputs = count;
  return SOAP_OK;
}

int __tmd__GetDigitalInputConfigurationOptions(struct soap *soap,
                                               struct _tmd__GetDigitalInputConfigurationOptions *request,
                                               struct _tmd__GetDigitalInputConfigurationOptionsResponse *response) {
  const struct tt__DigitalInputOptions *options = kiv_get_digital_input_options(soap, request->Token);
  if (options == nullptr)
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
  for (int i = 0; i < request->__sizeDigitalInputs; i++)
    if (!kiv_set_digital_input_options(&request->DigitalInputs[i])) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The input could not be configured");
      return SOAP_FAULT;
    }
  return SOAP_OK;
}
