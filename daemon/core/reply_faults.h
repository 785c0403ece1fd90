/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The faults the server layer answers with, built into the request's context.
#pragma once

#include "core/xml_budget.h"

struct soap;

namespace kivd::reply {

// The generic NotAuthorized fault: missing or invalid credentials.
void not_authorized(struct soap *soap);
// The fault for a request element that no operation of the daemon serves:
// ActionNotSupported when a served service's WSDL defines it, UnknownAction
// otherwise. Reads the element's tag and namespace from the context.
void unknown_operation(struct soap *soap);
// A request larger than max_bytes: the fault, sent with HTTP status 413.
void too_large(struct soap *soap, unsigned long max_bytes);
// A request the XML budget refused: too many elements or attributes
// (OperationProhibited), or a reference no body may hold (not well formed).
void over_budget(struct soap *soap, xml_budget::Verdict verdict);
// The header of a MustUnderstand fault: the NotUnderstood block naming
// the header block of the request (its tag in the context) not understood.
void not_understood(struct soap *soap);
// What gSOAP refused (malformed XML, wrong tags, missing elements, limits)
// as the matching generic ONVIF fault.
void from_gsoap_error(struct soap *soap);

} // namespace kivd::reply
