// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/soap_io.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>

#include "security/http_auth.h"
#include "onvifdH.h"

namespace kivd::soap_io {
namespace {

struct Exchange {
  const std::string *in = nullptr;
  size_t pos = 0;
  std::string *out = nullptr;
  bool keep_alive = true;
  int headers = 0;    // header sections parsed for this request
  bool ended = false; // the parser asked for more than the request held
};
thread_local Exchange io;

// gSOAP's own header parser and writer, which ours wrap; the same for every
// context copied from the daemon's one.
int (*gsoap_parse)(struct soap *) = nullptr;
int (*gsoap_posthdr)(struct soap *, const char *, const char *) = nullptr;

size_t recv_buffered(struct soap *, char *buf, size_t len) {
  if (io.in == nullptr)
    return 0;
  size_t n = std::min(len, io.in->size() - io.pos);
  if (n == 0)
    io.ended = true;
  io.in->copy(buf, n, io.pos);
  io.pos += n;
  return n;
}

int send_buffered(struct soap *, const char *data, size_t len) {
  if (io.out != nullptr)
    io.out->append(data, len);
  return SOAP_OK;
}

int parse_header_once(struct soap *soap) {
  // A body that does not start as XML makes gSOAP look for another HTTP
  // header in it; within one request that is a malformed message.
  if (io.headers++ > 0)
    return soap->error = SOAP_SYNTAX_ERROR;
  return gsoap_parse(soap);
}

// gSOAP ends kept-alive connections after any fault; the framing is the
// loop's, which keeps them (pipelined requests after a fault are served).
int post_header(struct soap *soap, const char *key, const char *value) {
  if (key != nullptr && strcmp(key, "Connection") == 0)
    value = io.keep_alive ? "keep-alive" : "close";
  return gsoap_posthdr(soap, key, value);
}

// gSOAP writes CGI-style answers ("Status: 200") when it has neither a
// socket nor a stream; an output stream that is never written (fsend is
// ours) makes it write HTTP.
std::ostringstream unused_stream;

} // namespace

void attach(struct soap *ctx) {
  static std::once_flag once;
  std::call_once(once, [ctx] {
    gsoap_parse = ctx->fparse;
    gsoap_posthdr = ctx->fposthdr;
  });
  ctx->os = &unused_stream;
  ctx->fparse = parse_header_once;
  ctx->fposthdr = post_header;
  ctx->frecv = recv_buffered;
  ctx->fsend = send_buffered;
  ctx->socket = SOAP_INVALID_SOCKET;
  ctx->master = SOAP_INVALID_SOCKET;
  // Kept-alive connections are the event loop's business.
  ctx->max_keep_alive = 0;
  // The answer is built in memory in one pass, its length known at the end
  // (without this gSOAP serializes it twice: once to count it).
  soap_set_omode(ctx, SOAP_IO_STORE);
  // Each request's Authorization header, for HTTP Digest.
  http_auth::attach(ctx);
}

void begin(const std::string &in, std::string &out, bool keep_alive) {
  io = Exchange{};
  io.in = &in;
  io.out = &out;
  io.keep_alive = keep_alive;
}

void end() { io = Exchange{}; }

std::string_view input() { return io.in != nullptr ? std::string_view(*io.in) : std::string_view(); }

Held hold() {
  Held held{io.pos, io.headers, io.ended};
  io = Exchange{};
  return held;
}

void resume(const std::string &in, std::string &out, bool keep_alive, const Held &held) {
  begin(in, out, keep_alive);
  io.pos = held.pos;
  io.headers = held.headers;
  io.ended = held.ended;
}

bool input_used_up() { return io.ended; }

} // namespace kivd::soap_io
