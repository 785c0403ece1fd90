// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service at "/onvif/services": its capabilities, the relay
// outputs and their options, and the digital inputs.
#include <glib.h>

#include "kivutil.h"
#include "modules.h"
#include "relays.h"
#include "onvifdH.h"
#include "server.h"

namespace {

// Answers the device I/O requests for capabilities, relay outputs and digital inputs. Each handler
// first calls server::begin_operation() under this name and goes on only if it returns SOAP_OK. It
// then asks the kiv library, relays or modules for the data and hangs the result on the response.
// A refused request raises a fault and returns SOAP_FAULT, while a failed allocation sets
// soap->error to SOAP_EOM.
constexpr const char service_name[] = "deviceio";

// A token that names no digital input.
int unknown_input(struct soap *soap) {
  // The fault is recorded on the soap context and its code returned, so a handler can refuse the
  // request with a single return statement.
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, "Unknown digital input token");
  return SOAP_FAULT;
}

} // namespace

int __tmd__GetRelayOutputOptions(struct soap *soap, struct _tmd__GetRelayOutputOptions *request,
                                 struct _tmd__GetRelayOutputOptionsResponse *response) {
  // Runs before any device lookup, and its code goes back unchanged, so a request stopped here has
  // no effect on the relays or inputs.
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  gint count = 0;
  const tt__RelayOutputOptions *options = kiv_get_relay_output_options(soap, request->RelayOutputToken, &count);
  // No options means two things. With a token in the request it is an unknown relay and a fault;
  // without one it is an empty list, and the response is returned as it came.
  if (request->RelayOutputToken != nullptr && count == 0) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_RELAY_TOKEN, nullptr);
    return SOAP_FAULT;
  }
  // Leaves before the allocation below, so that one is never asked for zero bytes.
  if (count == 0)
    return SOAP_OK;
  // The same values in the device I/O service's own record.
  auto *answer = static_cast<tmd__RelayOutputOptions *>(xsoap_malloc0(soap, count * sizeof(tmd__RelayOutputOptions)));
  if (answer == nullptr)
    return soap->error = SOAP_EOM;
  // The two record types are distinct, so the fields are copied one by one. Mode is an array with
  // its length in __sizeMode, and only its pointer is copied: the answer shares it with the
  // library's record, which must outlive the writing of the response.
  for (gint i = 0; i < count; i++) {
    answer[i].__sizeMode = options[i].__sizeMode;
    answer[i].Mode = options[i].Mode;
    answer[i].DelayTimes = options[i].DelayTimes;
    answer[i].Discrete = options[i].Discrete;
    answer[i].token = options[i].token;
  }
  response->RelayOutputOptions = answer;
  response->__sizeRelayOutputOptions = count;
  return SOAP_OK;
}

int __tmd__GetDigitalInputs(struct soap *soap, struct _tmd__GetDigitalInputs *,
                            struct _tmd__GetDigitalInputsResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  gint count = 0;
  // This list is edited in place by the loop below: clearing an IdleState pointer drops that
  // element from the answer, while the input itself stays listed and count is unchanged.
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
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  const struct tt__DigitalInputOptions *options = kiv_get_digital_input_options(soap, request->Token);
  if (options == nullptr)
    return unknown_input(soap);
  // The library's record is shared and read-only: its states are answered
  // in the device I/O service's own record, which gSOAP only reads.
  auto *answer = static_cast<tmd__DigitalInputConfigurationOptions *>(
      xsoap_malloc0(soap, sizeof(tmd__DigitalInputConfigurationOptions)));
  if (answer == nullptr)
    return soap->error = SOAP_EOM;
  // Length and pointer go together. The states are shared with the library's record, so nothing
  // may write through answer->IdleState.
  answer->__sizeIdleState = options->__sizeIdleState;
  answer->IdleState = options->IdleState;
  response->DigitalInputOptions = answer;
  return SOAP_OK;
}

int __tmd__SetDigitalInputConfigurations(struct soap *soap, struct _tmd__SetDigitalInputConfigurations *request,
                                         struct _tmd__SetDigitalInputConfigurationsResponse *) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // Every token is checked before anything is changed.
  for (int i = 0; i < request->__sizeDigitalInputs; i++) {
    // The lookup serves only as a test that the token exists. With two entries and an unknown
    // second token, the fault is returned here before the first input has been changed.
    if (kiv_get_digital_input_options(soap, request->DigitalInputs[i].token) == nullptr)
      return unknown_input(soap);
    // The element can be absent from a request, so it is checked in this first pass, before the
    // setter sees the entry.
    if (request->DigitalInputs[i].IdleState == nullptr) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARGS, "An IdleState is required for each input");
      return SOAP_FAULT;
    }
  }
  // Second pass, reached only when each entry has passed the checks. It stops at the first
  // refusal: if the second of three entries fails, the first is already configured and the third
  // is not tried.
  for (int i = 0; i < request->__sizeDigitalInputs; i++)
    if (!kiv_set_digital_input_options(&request->DigitalInputs[i])) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The input could not be configured");
      return SOAP_FAULT;
    }
  return SOAP_OK;
}

int __tmd__GetServiceCapabilities(struct soap *soap, struct _tmd__GetServiceCapabilities *,
                                  struct _tmd__GetServiceCapabilitiesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // A nullptr record is reported as out of memory, the only failure this handler tells apart.
  if ((response->Capabilities = modules::deviceio_capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __tmd__GetRelayOutputs(struct soap *soap, struct _tmd__GetRelayOutputs *,
                           struct _tmd__GetRelayOutputsResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The size and the array are both filled through these pointers, and the code from
  // relays::list() becomes the operation's own.
  return relays::list(soap, &response->__sizeRelayOutputs, &response->RelayOutputs);
}

int __tmd__SetRelayOutputSettings(struct soap *soap, struct _tmd__SetRelayOutputSettings *request,
                                  struct _tmd__SetRelayOutputSettingsResponse *) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  const tt__RelayOutput *relay = request->RelayOutput;
  // Both are checked here because they are passed straight on to relays::configure().
  if (relay->token == nullptr || relay->Properties == nullptr) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARGS, "A relay output needs its token and properties");
    return SOAP_FAULT;
  }
  return relays::configure(soap, relay->token, relay->Properties);
}

int __tmd__SetRelayOutputState(struct soap *soap, struct _tmd__SetRelayOutputState *request,
                               struct _tmd__SetRelayOutputStateResponse *) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The enumeration is reduced to a flag: active gives true, any other value false.
  return relays::set_state(soap, request->RelayOutputToken, request->LogicalState == tt__RelayLogicalState__active);
}
