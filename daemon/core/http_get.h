/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The GET routes the daemon serves beside SOAP: a profile's snapshot below
// snapshot_path. Every other GET is answered 405, as before. A routed
// request may block (it asks the camera), so a worker serves it.
#pragma once

#include <string>

#include "core/dispatch.h"
#include "core/http_framing.h"
#include "core/serve.h"
#include "core/service.h"

namespace kivd::http_get {

// Below it, a profile's token (percent-encoded) names its snapshot.
inline constexpr char snapshot_path[] = "/onvif/snapshot/";

// True for a GET of a routed path.
bool routed(const http::Request &r);

// The whole HTTP answer to a routed request (req as serve::from_http made
// it), authorized with the users of authority.
std::string answer(const serve::Request &req, const dispatch::Authority *authority);

// The HTTP authentication of a routed request for an operation of access
// class cls, under the default access policy: true when it may be served;
// otherwise *refusal holds the HTTP answer (401 with the Digest challenges,
// 429 for an address that must wait, 403 for a level the class does not
// allow). Only HTTP Digest carries credentials (Basic would send the
// password in the clear); without Digest (turned off) nothing but PRE_AUTH
// is served.
bool authorize_http(const serve::Request &req, core::access_class cls, const dispatch::Authority *authority,
                    std::string *refusal);

// An HTTP answer with this status line ("404 Not Found") and a text body,
// or a body of content type.
std::string status_answer(const char *status, bool close, const std::string &fields = "");
std::string content_answer(const char *content_type, const void *data, size_t size, bool close);

} // namespace kivd::http_get

namespace kivd::media {
// The answer to a GET of a snapshot: the JPEG of the profile of token, at
// its encoder's resolution; an HTTP error when there is none. Blocks.
std::string snapshot_answer(const std::string &token, bool close);
} // namespace kivd::media
