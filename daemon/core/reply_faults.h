/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The faults the server layer answers with, built into the request's context.
#pragma once

struct soap;

namespace reply {

// The generic NotAuthorized fault: missing or invalid credentials.
void not_authorized(struct soap *soap);
// The fault for a request element that no operation of the daemon serves:
// ActionNotSupported when a served service's WSDL defines it, UnknownAction
// otherwise. Reads the element's tag and namespace from the context.
void unknown_operation(struct soap *soap);
// A request larger than max_bytes.
void too_large(struct soap *soap, unsigned long max_bytes);
// A request with more elements or attributes than allowed (what: "elements"
// or "attributes").
void too_complex(struct soap *soap, const char *what);
// What gSOAP refused (malformed XML, wrong tags, missing elements, limits)
// as the matching generic ONVIF fault.
void from_gsoap_error(struct soap *soap);

} // namespace reply
