/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Dispatch of a request whose envelope and header have been read: the
// operation is found from the body's element, the credentials are checked
// and the user's level is held against the operation's access class (the
// default access policy), and only then does the operation's handler run.
// Handlers thus never authenticate.
#pragma once

#include <map>
#include <string>

#include "security/access_policy.h"
#include "security/http_digest.h"
#include "security/user_store.h"
#include "security/wsse_auth.h"

struct soap;

namespace kivd::dispatch {

// What authorization needs: the check of the users' tokens, the users with
// their levels, and HTTP Digest (NULL when it is off).
struct Authority {
  wsse::Verifier &verifier;
  users::Store &store;
  digest::Authenticator *digest;
};

// Serves the request in soap, whose body element is next to be read, and
// returns what soap_serve_request returns. Before that: an element that no
// served operation has returns SOAP_NO_METHOD (answered ActionNotSupported
// or UnknownAction); refused credentials, or a level that the operation's
// access class does not allow, return SOAP_FAULT with the NotAuthorized
// fault built. The service and the user (when authenticated) are recorded
// in the request's user data, which must exist; the request's header is
// dropped so that no answer echoes it.
int serve_request(struct soap *soap, const Authority &authority);

// What HTTP Digest answers from the HTTP header alone, before the body is
// parsed: a request without a body (no_body) and without an Authorization
// header gets the 401 with the challenges, Digest credentials from an
// address that must wait get 429. Returns true when it wrote that answer
// (with the NotAuthorized fault); false otherwise, writing nothing.
bool answer_early(struct soap *soap, const Authority &authority, bool no_body);

} // namespace kivd::dispatch
