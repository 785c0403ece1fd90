/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Framing of HTTP/1.x requests as they arrive on a connection: finds where
// one request ends (Content-Length or chunked body), enforces the size and
// header limits while the bytes come in, and hands out the complete request
// normalised for the SOAP layer. It neither reads nor writes sockets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/config_keys.h"

namespace kivd::http {

struct Limits {
  size_t max_request_bytes = config_keys::value<size_t>("max_request_bytes"); // header section and body together
  size_t max_header_bytes = config_keys::value<size_t>("max_header_bytes");   // request line and header fields
  size_t max_headers = config_keys::value<size_t>("max_headers");             // header fields
};

// A complete request.
struct Request {
  std::string method;
  int minor = 1;          // HTTP/1.<minor>
  bool keep_alive = true; // what the client asked for (version and Connection)
  // Request line and header fields as received, less the framing fields
  // (Content-Length, Transfer-Encoding, Connection, Expect), ending before
  // the blank line; the server appends its own framing fields.
  std::string head;
  std::string body; // de-chunked
};

// Why a request cannot be served. status is the HTTP status to answer with;
// too_large says that the size limit was what failed.
struct Error {
  int status = 400;
  const char *reason = "Bad Request";
  bool too_large = false;
};

class Parser {
public:
  enum class State { incomplete, complete, failed };

  explicit Parser(const Limits &limits) : limits_(limits) {}

  // Looks at the bytes buffered for the connection, starting at the first
  // byte of the request being framed (the same bytes again, and more, on
  // each call). On complete, request() is filled and consumed() says how
  // many of those bytes it took; on failed, error() says why.
  State feed(std::string_view in);
  // Forgets the request framed, to start on the next one.
  void reset();

  Request &request() { return request_; }
  const Error &error() const { return error_; }
  size_t consumed() const { return consumed_; }
  // True once, when the header section is in and the client waits for a
  // 100 Continue before it sends the body.
  bool take_continue();

private:
  State fail(int status, const char *reason, bool too_large = false);
  State parse_head(std::string_view head);
  State parse_chunks(std::string_view in);

  const Limits &limits_;
  Request request_;
  Error error_;
  size_t consumed_ = 0;
  // Scanning of the header section.
  size_t skipped_ = 0;    // blank lines before the request line
  size_t scanned_ = 0;    // bytes searched for the blank line so far
  size_t line_start_ = 0; // where the line being scanned starts
  size_t lines_ = 0;      // line ends seen so far
  size_t body_start_ = 0; // 0 until the header section is complete
  bool chunked_ = false;
  size_t content_length_ = 0;
  size_t chunk_pos_ = 0; // next unparsed byte of a chunked body
  bool in_trailer_ = false;
  bool expect_continue_ = false;
};

} // namespace kivd::http
