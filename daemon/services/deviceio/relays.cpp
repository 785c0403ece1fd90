// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service's relay outputs: their options, list, settings and
// state (the device service serves the same relays).
#include <glib.h>

#include <vector>

#include "services/context.h"
#include "services/deviceio/deviceio.h"
#include "camera/facts.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/relays.h"

using namespace kivd;

// Answers from one snapshot of the camera's model in two passes: the first picks the relays asked
// for, the second copies them into the soap context. Without a token every relay is answered.
int __tmd__GetRelayOutputOptions(struct soap *soap, struct _tmd__GetRelayOutputOptions *request,
                                 struct _tmd__GetRelayOutputOptionsResponse *response) {
  std::shared_ptr<const camera::facts::Io> io = camera::facts::io();
  // These pointers lead into the snapshot's own relay list, so they hold only while io keeps that
  // snapshot alive.
  std::vector<const camera::facts::Relay *> asked;
  for (const camera::facts::Relay &r : io->relays)
    if (request->RelayOutputToken == nullptr || r.token == request->RelayOutputToken)
      asked.push_back(&r);
  // An empty selection is an error only when a token was given. A request without one, on a device
  // with no relays, gets an empty but successful answer just below.
  if (request->RelayOutputToken != nullptr && asked.empty()) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_RELAY_TOKEN, nullptr);
    return SOAP_FAULT;
  }
  if (asked.empty())
    return SOAP_OK;
  // In the device I/O service's own record.
  const auto count = static_cast<int>(asked.size());
  auto *answer = services::context_array<tmd__RelayOutputOptions>(soap, count);
  if (answer == nullptr)
    return soap->error = SOAP_EOM;
  for (int i = 0; i < count; i++) {
    const camera::facts::Relay &r = *asked[i];
    tmd__RelayOutputOptions &a = answer[i];
    // A relay without modes gets no array at all, since an allocation of zero entries could not be
    // told from a failed one.
    if (!r.modes.empty() && (a.Mode = services::context_array<enum tt__RelayMode>(soap, r.modes.size())) == nullptr)
      return soap->error = SOAP_EOM;
    // The size field doubles as the write index, so it must be 0 when the loop begins: two modes
    // go to entries 0 and 1 and leave the size at 2.
    for (int m : r.modes)
      a.Mode[a.__sizeMode++] = static_cast<enum tt__RelayMode>(m);
    // Delay times and the discrete flag are optional: one the model lacks is skipped, and only a
    // failed copy ends the request. The token is always copied, because the answer must not point
    // into the snapshot.
    if ((r.delay_times.has_value() && (a.DelayTimes = xsoap_strdup(soap, r.delay_times->c_str())) == nullptr) ||
        (r.discrete.has_value() && (a.Discrete = services::context_value(soap, *r.discrete)) == nullptr) ||
        (a.token = xsoap_strdup(soap, r.token.c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  }
  // The response is filled in last, so a failure halfway leaves no partly built list in it.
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
  // Both parts are checked here because the shared relay code is handed them directly; a missing
  // one is answered as invalid arguments.
  if (relay->token == nullptr || relay->Properties == nullptr) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARGS, "A relay output needs its token and properties");
    return SOAP_FAULT;
  }
  return relays::configure(soap, relay->token, relay->Properties);
}

int __tmd__SetRelayOutputState(struct soap *soap, struct _tmd__SetRelayOutputState *request,
                               struct _tmd__SetRelayOutputStateResponse *) {
  // The state is reduced to a yes or no: only the active value switches the relay on, and any
  // other value is passed as false.
  return relays::set_state(soap, request->RelayOutputToken, request->LogicalState == tt__RelayLogicalState__active);
}
