/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The HTTP routes the services declare beside SOAP (core::route): found
// from the request line, taken through the same access step as SOAP
// requests, answered by their service on a worker. Every other GET is
// answered 405, as before.
#pragma once

#include <string>

#include "security/authorize.h"
#include "core/http_framing.h"
#include "core/service.h"

namespace kivd::http_get {

// The route of r among the available services' routes, with the item its
// path names; nullptr when none has it. HEAD finds the GET routes.
const core::route *find(const http::Request &r, std::string &item);

// Takes r, of route, from peer through the access step: the decision; when
// it is not allowed, refusal holds the HTTP answer (401 with the Digest
// challenges, 429 with Retry-After for an address that must wait, 403 for
// a level the class does not allow). Only HTTP Digest carries credentials
// here (Basic would send the password in the clear); with Digest off
// nothing but PRE_AUTH is served.
authz::Decision authorize(const http::Request &r, const core::route &route, std::string_view peer,
                          const authz::Authority &authority, bool close, std::string &refusal);

// Cuts the body off an answer, for HEAD: what is left is the header
// section, its Content-Length that of the body a GET gets.
void head_only(std::string &answer);

// The value of the first header field name (case-insensitive) of a
// request's head, without surrounding white space; "" when it has none.
std::string field(std::string_view head, std::string_view name);

// The WWW-Authenticate fields of a 401 (each line ended), with stale=true
// when asked; none when Digest is off.
std::string challenge_fields(const authz::Authority &authority, bool stale);

// An HTTP answer with this status line ("404 Not Found") and a text body,
// or a body of content type.
std::string status_answer(const char *status, bool close, const std::string &fields = "");
std::string content_answer(const char *content_type, const void *data, size_t size, bool close);

} // namespace kivd::http_get
