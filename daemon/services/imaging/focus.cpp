// SPDX-License-Identifier: LGPL-2.1-or-later
// The imaging service's focus operations. The emulated lens keeps an
// autofocus mode and a default speed but has no focus drive: it offers no
// move, answers Move and Stop with the imaging service's fault for what a
// source does not support, and its status has no focus part.
#include <glib.h>

#include "services/context.h"
#include "services/imaging/imaging.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

int no_focus_move(struct soap *soap) {
  soap_fault_imaging_service(soap, ONVIF_FAULT_IMAGING_NO_IMAGING_FOR_SOURCE, "The lens has no focus move");
  return SOAP_FAULT;
}

} // namespace

int __timg__GetMoveOptions(struct soap *soap, struct _timg__GetMoveOptions *request,
                           struct _timg__GetMoveOptionsResponse *response) {
  if (!imaging::settings(soap, request->VideoSourceToken))
    return SOAP_FAULT;
  if ((response->MoveOptions = services::context_new<tt__MoveOptions20>(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __timg__Move(struct soap *soap, struct _timg__Move *request, struct _timg__MoveResponse *) {
  if (!imaging::settings(soap, request->VideoSourceToken))
    return SOAP_FAULT;
  return no_focus_move(soap);
}

int __timg__Stop(struct soap *soap, struct _timg__Stop *request, struct _timg__StopResponse *) {
  if (!imaging::settings(soap, request->VideoSourceToken))
    return SOAP_FAULT;
  return no_focus_move(soap);
}

int __timg__GetStatus(struct soap *soap, struct _timg__GetStatus *request, struct _timg__GetStatusResponse *response) {
  if (!imaging::settings(soap, request->VideoSourceToken))
    return SOAP_FAULT;
  if ((response->Status = services::context_new<tt__ImagingStatus20>(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
