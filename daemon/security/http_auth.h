/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The HTTP side of Digest authentication in a gSOAP context: the request's
// Authorization header, kept as gSOAP parses the HTTP header, and the
// challenges (or the wait) written into the answer's header. gSOAP's own
// Basic challenge is never sent: the daemon offers Digest only.
#pragma once

#include <string>
#include <vector>

struct soap;

namespace kivd::http_auth {

// Makes ctx keep each request's Authorization header; once per context,
// after its I/O is set up (contexts copied from it keep this).
void attach(struct soap *ctx);

// The current request's Authorization value, NULL when it had none; valid
// until the request's memory is freed (soap_end).
const char *authorization(struct soap *ctx);

// Answers the request with 401 and these WWW-Authenticate values, after
// the fault already built in ctx; returns the error to return (401).
int challenge(struct soap *ctx, const std::vector<std::string> &challenges);

// Answers the request with 429 and Retry-After: seconds; returns 429.
int too_many(struct soap *ctx, unsigned seconds);

} // namespace kivd::http_auth
