/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The event service's answers and faults. Every answer and fault carries
// the WS-Addressing action and relates to the request's MessageID (the
// ONVIF core document asks both sides to support WS-Addressing for the
// event service). The faults of WS-BaseNotification and WS-Resource go out
// as receiver faults (HTTP 500) with the fault action, a subcode of their
// namespace and their fault element as the detail (Core.xml, "SOAP Fault
// Messages" of the event service); the pull point's
// PullMessagesFaultResponse is a sender fault.
#pragma once

#include <ctime>
#include <string>

struct soap;

namespace kivd::event {

// What a later answer (a parked PullMessages) needs of the request: the
// MessageID it relates to ("" for none).
std::string message_id(struct soap *soap);
// Sets the answer's header: action, and the request's MessageID it relates
// to. SOAP_OK, or SOAP_EOM.
int reply_header(struct soap *soap, const char *action, const std::string &relates_to);
int reply_header(struct soap *soap, const char *action);

namespace fault {

inline constexpr char action[] = "http://www.w3.org/2005/08/addressing/soap/fault";

// env:Receiver with subcode (a QName of the namespace table: "wsnt:InvalidFilterFault",
// "wsrf-r:ResourceUnknownFault") and the fault element of that name, with
// its timestamp and description, as the detail. Returns SOAP_FAULT.
int notification(struct soap *soap, const char *subcode, const char *description);
// The same for a termination time that is not granted (subcode
// "wsnt:UnacceptableInitialTerminationTimeFault" or
// "wsnt:UnacceptableTerminationTimeFault"), with the earliest and the
// latest time that would be (on the camera's clock).
int termination(struct soap *soap, const char *subcode, const char *description, time_t minimum, time_t maximum);
// The pull point's fault for a Timeout or MessageLimit it does not take,
// with the limits it takes. Returns SOAP_FAULT.
int pull_messages(struct soap *soap);
// What a handler returns, rc, as it goes out: any error (answered as a
// fault) with the fault action. Returns rc.
int answered(struct soap *soap, int rc);

} // namespace fault
} // namespace kivd::event
