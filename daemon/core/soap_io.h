/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The gSOAP memory I/O of the daemon's contexts: a context reads one
// buffered request and writes its answer into a buffer, never a socket (the
// event loop owns the connections and their HTTP framing). One thread
// serves one context at a time, so the exchange in progress is per thread.
#pragma once

#include <string>
#include <string_view>

struct soap;

namespace kivd::soap_io {

// Makes ctx read and write through the exchange of the calling thread; once
// per context, before its first exchange.
void attach(struct soap *ctx);

// Starts an exchange on the calling thread: the context reads in (a whole
// HTTP request as the loop normalised it) and appends its answer to out.
// keep_alive is what the loop does with the connection after this answer,
// written into the answer's Connection header. Both strings must outlive
// the exchange.
void begin(const std::string &in, std::string &out, bool keep_alive);
// Ends it: the context reads and writes nothing until the next begin.
void end();

// The request of the exchange in progress on the calling thread (headers
// and body as the loop normalised it); empty outside one.
std::string_view input();

// How far the exchange of the calling thread has read its request.
struct Held {
  size_t pos = 0;
  int headers = 0;
  bool ended = false;
};
// Ends the calling thread's exchange, keeping how far it read, so that
// another thread can go on with the context where this one stopped: it
// calls resume with the same request (moved, perhaps) and its own answer.
Held hold();
void resume(const std::string &in, std::string &out, bool keep_alive, const Held &held);

// True when the parser asked for more than the request held (the message
// ended inside the XML, or there was none).
bool input_used_up();

} // namespace kivd::soap_io
