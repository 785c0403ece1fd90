/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The event service's faults: those of WS-BaseNotification and WS-Resource
// (a subcode of their namespace and their fault element as the detail) and
// the pull point's PullMessagesFaultResponse.
#pragma once

struct soap;

namespace kivd::event::fault {

// env:Sender with subcode (a QName of the namespace table: "wsnt:InvalidFilterFault",
// "wsrf-r:ResourceUnknownFault") and the fault element of that name, with
// its timestamp and description, as the detail. Returns SOAP_FAULT.
int sender(struct soap *soap, const char *subcode, const char *description);
// The same as env:Receiver.
int receiver(struct soap *soap, const char *subcode, const char *description);
// The pull point's fault for a Timeout or MessageLimit it does not take,
// with the limits it takes. Returns SOAP_FAULT.
int pull_messages(struct soap *soap);

} // namespace kivd::event::fault
