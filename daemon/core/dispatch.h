/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Dispatch of a request whose envelope and header have been read: the
// operation is found once from the body's element, the request goes
// through the access step (authz::authorize) for the operation's access
// class, and only then does the operation's handler run. Handlers thus
// never authenticate.
#pragma once

#include <string>

#include "security/access_policy.h"
#include "security/authorize.h"
#include "core/service.h"

struct soap;

namespace kivd::dispatch {

// The operation a request reached, and whom it is served for.
struct Reached {
  const core::operation *op = nullptr;
  const char *service = nullptr; // recorded on the request ("device")
  std::string user;              // empty: anonymous
  policy::user_level level = policy::user_level::anonymous;
  // The request's WS-Addressing MessageID (empty: none), which the event
  // service relates its answers to.
  std::string message_id;
};

// Finds the operation of the body's first element (peeked) and, with
// authority, authorizes the request for it (without, the caller's stand-in
// for the operations decides). True with at filled in; false with
// soap->error set: SOAP_NO_METHOD for an element that no served operation
// has (answered ActionNotSupported or UnknownAction), or the NotAuthorized
// fault built with its HTTP status (401 with the Digest challenges, 429
// with Retry-After for an address that must wait). The request's header is
// dropped either way, so that no answer echoes it.
bool reach(struct soap *soap, const authz::Authority *authority, Reached &at);

// Serves the operation that reach() authorized and returns what
// soap_serve_request returns; the service and the user (when
// authenticated) are recorded in the request's user data, which must exist.
int serve_request(struct soap *soap, const Reached &at);

// What the access step answers from the HTTP header alone, before the
// body is parsed: Digest credentials from an address that must wait get
// 429 with the NotAuthorized fault. Returns true when it wrote that
// answer; false otherwise, writing nothing.
bool answer_throttled(struct soap *soap, const authz::Authority &authority);

} // namespace kivd::dispatch
