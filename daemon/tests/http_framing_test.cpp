// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's HTTP request framing, case by case, fed whole and byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "core/http_framing.h"

using namespace kivd;

namespace {

using State = http::Parser::State;

// The columns after state are read only for the outcome they belong to: a failed row's body and
// keep_alive are fillers, and an incomplete row is judged by its state alone.
struct Case {
  const char *name;
  std::string input;
  State state;
  int status;       // on failed
  bool too_large;   // on failed
  std::string body; // on complete
  bool keep_alive;  // on complete
  size_t consumed;  // on complete; 0: the whole input
};

// Ends the header section itself, so each field passed in must bring its own CRLF; empty headers
// leave Host as the only field. Host counts as a field too when a row is measured against
// max_headers.
std::string post(const std::string &headers, const std::string &body) {
  return "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n" + body;
}

// A request whose header section holds the given line before its framing
// field, and a second request hidden in its body.
std::string smuggle(const std::string &line) {
  // The line comes after Host and before Content-Length, so a reader that took it for the end of
  // the head would never see the length and would read OPTIONS as a request of its own.
  return "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\n" + line +
         "Content-Length: 40\r\n\r\nOPTIONS /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
}

// Feeds the input as it arrives in pieces of n bytes, as a connection would.
State feed_in_pieces(http::Parser &p, const std::string &input, size_t n) {
  // Each call passes the whole input from its first byte up to end, not just the new piece, so the
  // parser sees one growing buffer. The step n must be above zero for end to advance.
  State s = State::incomplete;
  // The min keeps the last piece inside the input: 16 bytes in steps of 7 are fed as prefixes of
  // 7, 14 and 16.
  for (size_t end = std::min(n, input.size());; end = std::min(end + n, input.size())) {
    s = p.feed(std::string_view(input).substr(0, end));
    // A complete or failed state ends the feeding early. Byte by byte, the pipelined row therefore
    // completes before any of its second request has been shown to the parser.
    if (s != State::incomplete || end == input.size())
      return s;
  }
}

TEST(HttpFraming, TableOfRequests) {
  http::Limits limits;
  // Small enough for short rows to cross. The row with chunk size 400 (hex, 1024 bytes) must fail
  // with 413 on its size; reading on would find an x where the chunk's CRLF belongs, which is a
  // 400.
  limits.max_request_bytes = 1024;
  // An endless header line must fail with 431 once past this, though no line end has come; waiting
  // for one would leave the state incomplete and the buffer growing.
  limits.max_header_bytes = 256;
  // Host and the fields A to D make five, one over the limit.
  limits.max_headers = 4;
  const std::string big(2000, 'x');
  // The binary row gives its length of 8 explicitly, since its fourth byte is a NUL and a plain C
  // string would stop there. Only the pipelined row states consumed, as bytes are left behind the
  // request there.
  const Case cases[] = {
      {"Content-Length", post("Content-Length: 5\r\n", "hello"), State::complete, 0, false, "hello", true, 0},
      {"pipelined: only the first", post("Content-Length: 2\r\n", "ab") + post("Content-Length: 1\r\n", "c"),
       State::complete, 0, false, "ab", true, post("Content-Length: 2\r\n", "ab").size()},
      {"body still coming", post("Content-Length: 9\r\n", "hell"), State::incomplete, 0, false, "", true, 0},
      {"no body", post("", ""), State::complete, 0, false, "", true, 0},
      {"blank lines before the request line", "\r\n\r\n" + post("Content-Length: 1\r\n", "z"), State::complete, 0,
       false, "z", true, 0},
      {"chunked", post("Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nTrailer: t\r\n\r\n"),
       State::complete, 0, false, "abcde", true, 0},
      {"chunk still coming", post("Transfer-Encoding: chunked\r\n", "5\r\nab"), State::incomplete, 0, false, "", true, 0},
      {"Connection: close", post("Connection: close\r\nContent-Length: 0\r\n", ""), State::complete, 0, false, "",
       false, 0},
      {"HTTP/1.0", "POST / HTTP/1.0\r\nContent-Length: 1\r\n\r\nq", State::complete, 0, false, "q", false, 0},
      {"HTTP/1.0 keep-alive", "POST / HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", State::complete,
       0, false, "", true, 0},
      {"bare LF line ends", "POST / HTTP/1.1\nContent-Length: 2\n\nok", State::complete, 0, false, "ok", true, 0},
      {"Content-Length over the limit", post("Content-Length: 5000\r\n", ""), State::failed, 413, true, "", true, 0},
      {"chunks over the limit", post("Transfer-Encoding: chunked\r\n", "400\r\n" + big), State::failed, 413, true, "",
       true, 0},
      {"16-digit chunk size", post("Transfer-Encoding: chunked\r\n", "1000000000000000\r\n"), State::failed, 413, true,
       "", true, 0},
      {"chunk size not hex", post("Transfer-Encoding: chunked\r\n", "zz\r\n"), State::failed, 400, false, "", true, 0},
      {"chunk without its CRLF", post("Transfer-Encoding: chunked\r\n", "1\r\naXY"), State::failed, 400, false, "",
       true, 0},
      {"too many header fields", post("A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n", ""), State::failed, 431, false, "", true, 0},
      {"header section too long, unfinished", "POST / HTTP/1.1\r\nX: " + big, State::failed, 431, false, "", true, 0},
      {"both framings", post("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), State::failed, 400,
       false, "", true, 0},
      {"two different lengths", post("Content-Length: 1\r\nContent-Length: 2\r\n", "ab"), State::failed, 400, false, "",
       true, 0},
      {"length not a number", post("Content-Length: 1x\r\n", "a"), State::failed, 400, false, "", true, 0},
      {"unknown transfer coding", post("Transfer-Encoding: gzip\r\n", ""), State::failed, 501, false, "", true, 0},
      {"folded header line", post("X: a\r\n b\r\n", ""), State::failed, 400, false, "", true, 0},
      {"field without a colon", post("Nonsense\r\n", ""), State::failed, 400, false, "", true, 0},
      {"no HTTP version", "POST /\r\n\r\n", State::failed, 400, false, "", true, 0},
      {"HTTP/2", "PRI * HTTP/2.0\r\n\r\n", State::failed, 505, false, "", true, 0},
      {"binary", std::string("\x16\x03\x01\x00\r\n\r\n", 8), State::failed, 400, false, "", true, 0},
      // A line that only looks blank must not end the header section for one
      // reader and not for the other: the fields after it (the framing among
      // them) would be lost while the bytes behind are read as a new request.
      {"line of spaces in the head", smuggle(" \r\n"), State::failed, 400, false, "", true, 0},
      {"line of a tab in the head", smuggle("\t\r\n"), State::failed, 400, false, "", true, 0},
      {"CR CR LF in the head", smuggle("\r\r\n"), State::failed, 400, false, "", true, 0},
      {"bare CR inside a field", post("X-A: a\rb\r\nContent-Length: 0\r\n", ""), State::failed, 400, false, "", true, 0},
      {"line of spaces in the trailer", post("Transfer-Encoding: chunked\r\n", "1\r\na\r\n0\r\n \r\nX: y\r\n\r\n"),
       State::failed, 400, false, "", true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // One byte at a time puts a break at every position, between CR and LF and inside a chunk size
    // as well; 7 gives breaks unrelated to the line lengths. The outcome must not depend on the
    // cut.
    for (size_t piece : {c.input.size(), size_t{1}, size_t{7}}) {
      SCOPED_TRACE(piece);
      // A new parser for each run, so that no progress or error from the previous cut carries
      // over.
      http::Parser p(limits);
      State s = feed_in_pieces(p, c.input, piece);
      // Fatal, because the checks below read error() or request() according to the state; a
      // mismatch ends the whole test, and the traces name the row and the piece size.
      ASSERT_EQ(s, c.state);
      if (s == State::failed) {
        EXPECT_EQ(p.error().status, c.status);
        EXPECT_EQ(p.error().too_large, c.too_large);
      } else if (s == State::complete) {
        EXPECT_EQ(p.request().body, c.body);
        EXPECT_EQ(p.request().keep_alive, c.keep_alive);
        // For the pipelined row this must be the first request's size alone, since that is where
        // the reader of the connection finds the next one.
        EXPECT_EQ(p.consumed(), c.consumed != 0 ? c.consumed : c.input.size());
        EXPECT_EQ(p.request().method, "POST");
      }
    }
  }
}

TEST(HttpFraming, TheHeadKeepsTheFieldsLessTheFramingOnes) {
  http::Limits limits;
  http::Parser p(limits);
  // Mixes one field to be kept, SOAPAction, among three that the parser acts on itself:
  // Content-Length, Connection and Expect.
  ASSERT_EQ(p.feed(post("Content-Length: 2\r\nConnection: close\r\nSOAPAction: \"x\"\r\nExpect: 100-continue\r\n", "ab")),
            State::complete);
  // The kept lines stay in order with their CRLFs, and the blank line that closed the head is not
  // part of it.
  EXPECT_EQ(p.request().head, "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nSOAPAction: \"x\"\r\n");
  // The next request starts afresh after a reset.
  p.reset();
  // The buffer now starts at the new request's first byte. A length of 2 left over from the first
  // request would make this one incomplete, as only one body byte follows.
  ASSERT_EQ(p.feed("POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nz"), State::complete);
  EXPECT_EQ(p.request().body, "z");
}

TEST(HttpFraming, AContinueIsAskedForOnceTheHeadIsIn) {
  http::Limits limits;
  http::Parser p(limits);
  // The head is finished but four body bytes are owed, which is the moment a client that sent
  // Expect may be holding the body back.
  EXPECT_EQ(p.feed(post("Expect: 100-continue\r\nContent-Length: 4\r\n", "")), State::incomplete);
  EXPECT_TRUE(p.take_continue());
  // Asking takes the flag with it, so a caller that asks after each feed sends the interim
  // response once per request.
  EXPECT_FALSE(p.take_continue());
  // No reset in between: this is the same request again, from its start and now with the body, as
  // feed expects the whole buffer each time.
  EXPECT_EQ(p.feed(post("Expect: 100-continue\r\nContent-Length: 4\r\n", "body")), State::complete);
}

} // namespace
