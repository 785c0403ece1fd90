// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service's relay outputs: their options, list, settings and
// state (the device service serves the same relays).
#include <glib.h>

#include "deviceio.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "server.h"
#include "relays.h"

// Serves the relay output operations of the device I/O service. Options are read from the kiv
// library and copied into this service's own record type, while listing, settings and state go
// through the relays functions, whose return codes become the answers. The handlers keep no state
// between requests; what they allocate belongs to the soap context.
int __tmd__GetRelayOutputOptions(struct soap *soap, struct _tmd__GetRelayOutputOptions *request,
                                 struct _tmd__GetRelayOutputOptionsResponse *response) {
  gint count = 0;
  const tt__RelayOutputOptions *options = kiv_get_relay_output_options(soap, request->RelayOutputToken, &count);
  // Only a named relay can be unknown: a request without a token that finds no options gets an
  // empty answer instead of a fault.
  if (request->RelayOutputToken != nullptr && count == 0) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_RELAY_TOKEN, nullptr);
    return SOAP_FAULT;
  }
  if (count == 0)
    return SOAP_OK;
  // The same values in the device I/O service's own record.
  auto *answer = static_cast<tmd__RelayOutputOptions *>(xsoap_malloc0(soap, count * sizeof(tmd__RelayOutputOptions)));
  if (answer == nullptr)
    return soap->error = SOAP_EOM;
  // Fields are copied singly because the source and target types differ. Mode stays shared with
  // the library's record, so neither its array nor its length may be changed through answer.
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

int __tmd__GetRelayOutputs(struct soap *soap, struct _tmd__GetRelayOutputs *,
                           struct _tmd__GetRelayOutputsResponse *response) {
  return relays::list(soap, &response->__sizeRelayOutputs, &response->RelayOutputs);
}

int __tmd__SetRelayOutputSettings(struct soap *soap, struct _tmd__SetRelayOutputSettings *request,
                                  struct _tmd__SetRelayOutputSettingsResponse *) {
  const tt__RelayOutput *relay = request->RelayOutput;
  // A relay's settings cannot be applied without knowing which relay and which values, so either
  // gap is refused before relays::configure() is called.
  if (relay->token == nullptr || relay->Properties == nullptr) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARGS, "A relay output needs its token and properties");
    return SOAP_FAULT;
  }
  return relays::configure(soap, relay->token, relay->Properties);
}

int __tmd__SetRelayOutputState(struct soap *soap, struct _tmd__SetRelayOutputState *request,
                               struct _tmd__SetRelayOutputStateResponse *) {
  // Only active maps to true; inactive gives false.
  return relays::set_state(soap, request->RelayOutputToken, request->LogicalState == tt__RelayLogicalState__active);
}
