// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's I/O section: the relay outputs (the device I/O
// service serves the same relays).
#include "services/device/device.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/relays.h"

using namespace kivd;

// Answers the device service's three relay requests by handing the request's fields to the shared
// relays functions and returning their result as the SOAP result. No relay state is kept here, and
// no checks are made before the call, so what a token or a setting may be is decided in relays.
int __tds__GetRelayOutputs(struct soap *soap, struct _tds__GetRelayOutputs *,
                           struct _tds__GetRelayOutputsResponse *response) {
  return relays::list(soap, &response->__sizeRelayOutputs, &response->RelayOutputs);
}

int __tds__SetRelayOutputSettings(struct soap *soap, struct _tds__SetRelayOutputSettings *request,
                                  struct _tds__SetRelayOutputSettingsResponse *) {
  return relays::configure(soap, request->RelayOutputToken, request->Properties);
}

int __tds__SetRelayOutputState(struct soap *soap, struct _tds__SetRelayOutputState *request,
                               struct _tds__SetRelayOutputStateResponse *) {
  // The two-valued ONVIF state becomes a bool: active gives true, and anything else gives false.
  return relays::set_state(soap, request->RelayOutputToken, request->LogicalState == tt__RelayLogicalState__active);
}
