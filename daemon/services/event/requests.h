/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the event service's handlers share: the termination times, the
// filters and the subscription a request addresses.
#pragma once

#include <ctime>

#include "services/event/subscriptions.h"

struct soap;
struct wsnt__FilterType;

namespace kivd::event {

// Why a termination time is not granted.
enum class termination_error { none, malformed, not_in_future };

// A termination time as an xsd:dateTime or an xsd:duration from now (the
// camera's time), held to max_termination_s from now however far it goes;
// nullptr or "": default_termination_s.
termination_error termination_time(const char *text, time_t now, time_t &out);

// Reads the request's filter into s's; SOAP_OK or the fault built. Topic
// prefixes are resolved through the request's namespace declarations, and
// a topic the camera does not have is refused.
int read_filter(struct soap *soap, const wsnt__FilterType *filter, Filter &out);

// Who the request comes from ("" for nobody).
std::string requester(struct soap *soap);

// The subscription the request's address names, when the requester made
// it; otherwise nullptr with the ResourceUnknown fault built.
subscription_ptr addressed(struct soap *soap);

// Adds s with its filter and termination time read from the request,
// queues its Initialized messages; SOAP_OK or the fault built.
int create(struct soap *soap, const subscription_ptr &s, const wsnt__FilterType *filter, const char *initial);

// Answers a request for a termination time that is not granted, with the
// times that would be. Returns SOAP_FAULT.
int refuse_termination(struct soap *soap, const char *subcode, termination_error e, time_t now);

} // namespace kivd::event
