/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The one access step of every request, SOAP or an HTTP route: the failure
// throttle, the credentials (HTTP Digest, then the UsernameToken), and the
// default access policy for the operation's access class. What it decides
// is rendered by the caller: a SOAP fault with its HTTP status, or a plain
// HTTP answer.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "security/access_policy.h"
#include "security/http_digest.h"
#include "core/service.h"
#include "security/user_store.h"
#include "security/wsse_auth.h"

namespace kivd::authz {

// What authorization needs: the check of the users' tokens, the users with
// their levels, HTTP Digest (NULL when it is off) and the failure throttle
// that every credential counts in.
struct Authority {
  wsse::Verifier &verifier;
  users::Store &store;
  digest::Authenticator *digest;
  digest::Throttle &throttle;
};

// The credentials a request presents.
struct Presented {
  std::string_view method;         // "POST"
  std::string_view target;         // the request line's target, as sent
  const char *authorization;       // the Authorization header's value; NULL when absent
  std::string_view address;        // the client's address
  const wsse::Token *token;        // the UsernameToken; NULL when none came (HTTP routes)
  gint64 token_time_s = 0;         // the time tokens are dated by (the camera's clock), seconds since the epoch
  std::string_view operation = {}; // what is asked for, for the log (empty: the target)
};

enum class verdict {
  allowed,           // served, as user (empty: anonymous) of level
  throttled,         // too many failures from the address: 429 after retry_after_s
  challenge,         // Digest credentials refused: 401 with the challenges (stale as said)
  refused,           // the UsernameToken was refused
  needs_credentials, // anonymous where the class needs a user: 401 (with the challenges when offered)
  forbidden,         // a user whose level the class does not allow
};

struct Decision {
  verdict what = verdict::allowed;
  policy::user_level level = policy::user_level::anonymous;
  std::string user;
  unsigned retry_after_s = 0; // throttled
  bool stale = false;         // challenge
  bool offer_digest = false;  // needs_credentials: HTTP Digest is on and no token came
};

// Decides the request at now_us (g_get_monotonic_time), for an operation
// of access class cls. A request that presents credentials from an
// address that must wait is throttled before any digest is computed;
// presented credentials are checked whatever the class (a forged or
// replayed one is refused even where none is needed), except that a token
// refused for its time alone, or naming no user, counts as none for
// PRE_AUTH operations. Password failures of either kind count against the
// address and the user named. Refusals are logged, at most once a second
// per reason.
Decision authorize(const Authority &authority, const Presented &request, core::access_class cls, gint64 now_us);

// What authorize() would answer throttled for Digest credentials
// (authorization, the header's value) known from the HTTP header alone:
// the seconds address must wait, 0 when it need not (or when they are no
// Digest credentials, or Digest is off). Logged as authorize() logs.
unsigned digest_wait_s(const Authority &authority, const char *authorization, std::string_view address, gint64 now_us);

} // namespace kivd::authz
