// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's SetSystemFactoryDefault, soft: what clients set
// goes back to the defaults, except the settings the device is reached by
// (its network settings), as the ONVIF Core Specification describes a soft
// factory default. That is the configurable scopes (none), the discovery
// mode (discoverable) and the time settings (the default zone, no daylight
// saving, set by hand); the clock keeps its time. A hard factory default,
// which would cut the device off its network, is not offered.
#include <glib.h>

#include "clock.h"
#include "device.h"
#include "kivutil.h"
#include "mode.h"
#include "onvifdH.h"
#include "scopes.h"
#include "server.h"

int __tds__SetSystemFactoryDefault(struct soap *soap, struct _tds__SetSystemFactoryDefault *request,
                                   struct _tds__SetSystemFactoryDefaultResponse *) {
  if (request->FactoryDefault != tt__FactoryDefaultType__Soft) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION_NOT_SUPPORTED, "Only a soft factory default is offered");
    return SOAP_FAULT;
  }
  if (!scopes::reset() || !discovery::set_discoverable(true) || !camera::clock::set_settings({})) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The defaults cannot be restored");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}
