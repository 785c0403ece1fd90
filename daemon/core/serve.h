/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The serving of one request in a gSOAP context: the request as the context
// reads it, the steps up to the operation (HTTP header, XML budget, SOAP
// envelope and header, the body's first element), the operation, and the
// faults for whatever fails on the way. The thread that calls these owns
// the context for the whole request.
#pragma once

#include <string>

#include "core/dispatch.h"
#include "core/http_framing.h"
#include "core/xml_budget.h"

struct soap;

namespace kivd::serve {

// What takes a request from its operation's element on: the access step
// and the operation, or a stand-in for both (tests).
using dispatch_fn = int (*)(struct soap *ctx);

// What serving needs beside the request.
struct Settings {
  std::string bound; // host:port of the listening socket, for service addresses where the connection's is unknown
  xml_budget::Limits xml;
  dispatch_fn dispatch = nullptr;              // nullptr: the operations, authorized
  const authz::Authority *authority = nullptr; // the users and their levels, the throttle
};

// A complete request as the gSOAP context reads it.
struct Request {
  std::string input; // the HTTP request with the loop's framing fields
  size_t body_offset = 0;
  bool keep_alive = true; // what the loop does with the connection after the answer
  std::string peer;       // the client's address
  std::string local;      // host:port the connection arrived on: the host of the service addresses
};

// The request framed by the loop, for gSOAP: told HTTP/1.1 with the loop's
// own choice of keep-alive (the framing is the loop's business), the body
// de-chunked behind a Content-Length. Takes r's head and body.
Request from_http(http::Request &r, bool keep_alive, const std::string &peer, const std::string &local);

// How far begin() got.
enum class step {
  answered,  // refused on the way: the fault is written
  operation, // at the body's first element: finish() serves it
};

// Where begin() left a request: its operation, authorized, and whether
// the operation may wait on a blocking call (the D-Bus, the main loop):
// such a request is served by a worker, everything else where it was read.
struct Reached : dispatch::Reached {
  bool blocks = false;
  // Set once the access step has passed it: a request read again (on a
  // worker, after it waited without its context) is not authorized twice.
  bool authorized = false;
};

// Reads req in ctx up to the body's first element, once, and takes it
// through the access step, writing its answer to out (the answer of a
// refusal now, or the operation's by finish()). A request that a worker is
// to serve is handed over in ctx as it stands (soap_io::hold). With
// at.authorized set (a request read before and authorized then), the access
// step is not taken again and at keeps whom it is served for.
step begin(struct soap *ctx, const Request &req, std::string &out, const Settings &settings, Reached &at);
// Serves the operation that begin() reached, writing its answer (or its
// fault); nothing when the operation parked the request (core::park).
void finish(struct soap *ctx, const Request &req, const Settings &settings, const Reached &at);
// Frees what the request allocated in ctx and ends the exchange; after
// every begin() (and finish()).
void end(struct soap *ctx);

} // namespace kivd::serve
