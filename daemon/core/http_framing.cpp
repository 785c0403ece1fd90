// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/http_framing.h"

#include <glib.h>

namespace kivd::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// True when the comma-separated list holds token (case-insensitive).
bool list_has(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (iequals(trim(list.substr(0, comma)), token))
      return true;
    if (comma == std::string_view::npos)
      break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A line of the header section without its line end (LF, or CRLF). The
// framer and the field parser both cut lines with it, so that they agree on
// where the section ends: at the first line that is empty, and nowhere else.
std::string_view line_content(std::string_view line) {
  if (!line.empty() && line.back() == '\n')
    line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

// A line that only looks blank (spaces, tabs, stray CRs) would end the
// section for some parsers and not for others: it is refused.
bool looks_blank(std::string_view content) {
  return !content.empty() && content.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool is_token_char(char c) {
  return g_ascii_isalnum(c) || (c != '\0' && std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos);
}

} // namespace

Parser::State Parser::fail(int status, const char *reason, bool too_large) {
  error_.status = status;
  error_.reason = reason;
  error_.too_large = too_large;
  return State::failed;
}

void Parser::reset() {
  request_ = Request();
  error_ = Error();
  consumed_ = skipped_ = scanned_ = line_start_ = lines_ = body_start_ = 0;
  chunked_ = in_trailer_ = expect_continue_ = false;
  content_length_ = chunk_pos_ = 0;
}

bool Parser::take_continue() {
  bool c = expect_continue_;
  expect_continue_ = false;
  return c;
}

Parser::State Parser::feed(std::string_view in) {
  if (body_start_ == 0) {
    // Blank lines before a request line are tolerated (some clients end a
    // body with an extra CRLF).
    if (scanned_ == 0) {
      while (skipped_ < in.size() && (in[skipped_] == '\r' || in[skipped_] == '\n'))
        skipped_++;
      if (skipped_ > limits_.max_header_bytes)
        return fail(400, "Bad Request");
      if (skipped_ == in.size())
        return State::incomplete;
      scanned_ = line_start_ = skipped_;
    }
    // Line by line up to the blank line, with the limits checked as the
    // bytes come in rather than once the section is complete.
    for (; scanned_ < in.size(); scanned_++) {
      if (in[scanned_] != '\n')
        continue;
      if (line_content(in.substr(line_start_, scanned_ + 1 - line_start_)).empty()) {
        body_start_ = scanned_ + 1;
        break;
      }
      // The request line is not a header field.
      if (++lines_ > limits_.max_headers + 1)
        return fail(431, "Request Header Fields Too Large");
      line_start_ = scanned_ + 1;
    }
    if (body_start_ == 0) {
      if (in.size() - skipped_ > limits_.max_header_bytes)
        return fail(431, "Request Header Fields Too Large");
      return State::incomplete;
    }
    if (body_start_ - skipped_ > limits_.max_header_bytes)
      return fail(431, "Request Header Fields Too Large");
    if (State s = parse_head(in.substr(skipped_, body_start_ - skipped_)); s == State::failed)
      return s;
    chunk_pos_ = body_start_;
  }

  size_t head_bytes = body_start_ - skipped_;
  if (!chunked_) {
    if (in.size() < body_start_ + content_length_)
      return State::incomplete;
    request_.body.assign(in.substr(body_start_, content_length_));
    consumed_ = body_start_ + content_length_;
    return State::complete;
  }
  if (State s = parse_chunks(in); s != State::complete)
    return s;
  if (head_bytes + request_.body.size() > limits_.max_request_bytes)
    return fail(413, "Payload Too Large", true);
  return State::complete;
}

Parser::State Parser::parse_head(std::string_view head) {
  // Request line: METHOD SP target SP HTTP/1.x
  size_t eol = head.find('\n');
  std::string_view line = trim(head.substr(0, eol));
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1)
    return fail(400, "Bad Request");
  std::string_view method = line.substr(0, sp1);
  std::string_view version = line.substr(sp2 + 1);
  for (char c : method)
    if (!is_token_char(c))
      return fail(400, "Bad Request");
  if (line.substr(sp1 + 1, sp2 - sp1 - 1).find_first_of(" \t") != std::string_view::npos)
    return fail(400, "Bad Request");
  if (version == "HTTP/1.1")
    request_.minor = 1;
  else if (version == "HTTP/1.0")
    request_.minor = 0;
  else if (version.substr(0, 5) == "HTTP/")
    return fail(505, "HTTP Version Not Supported");
  else
    return fail(400, "Bad Request");
  request_.method.assign(method);
  request_.head.assign(line);
  request_.head += "\r\n";

  bool close = false, keep_alive = false, has_length = false;
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 1);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view field = line_content(rest.substr(0, end == std::string_view::npos ? end : end + 1));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (field.empty())
      break; // the blank line, which the framer found too
    // A line of whitespace, a bare CR, a continuation line (obsolete
    // folding) or a field without a name.
    size_t colon = field.find(':');
    if (looks_blank(field) || field.find('\r') != std::string_view::npos || field[0] == ' ' || field[0] == '\t' ||
        colon == 0 || colon == std::string_view::npos)
      return fail(400, "Bad Request");
    std::string_view name = field.substr(0, colon);
    for (char c : name)
      if (!is_token_char(c))
        return fail(400, "Bad Request");
    std::string_view value = trim(field.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      // Digits only; two fields that disagree make the framing ambiguous.
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return fail(400, "Bad Request");
      size_t n = std::stoull(std::string(value));
      if (has_length && n != content_length_)
        return fail(400, "Bad Request");
      has_length = true;
      content_length_ = n;
    } else if (iequals(name, "Transfer-Encoding")) {
      if (!iequals(value, "chunked"))
        return fail(501, "Not Implemented");
      chunked_ = true;
    } else if (iequals(name, "Connection")) {
      close = close || list_has(value, "close");
      keep_alive = keep_alive || list_has(value, "keep-alive");
    } else if (iequals(name, "Expect")) {
      if (!iequals(value, "100-continue"))
        return fail(417, "Expectation Failed");
      expect_continue_ = request_.minor == 1;
    } else {
      request_.head.append(field);
      request_.head += "\r\n";
    }
  }
  // Both framings at once is how requests are smuggled past proxies.
  if (chunked_ && has_length)
    return fail(400, "Bad Request");
  request_.keep_alive = request_.minor == 1 ? !close : keep_alive && !close;
  size_t head_bytes = head.size();
  if (!chunked_ && head_bytes + content_length_ > limits_.max_request_bytes)
    return fail(413, "Payload Too Large", true);
  return State::incomplete;
}

Parser::State Parser::parse_chunks(std::string_view in) {
  size_t head_bytes = body_start_ - skipped_;
  for (;;) {
    size_t eol = in.find('\n', chunk_pos_);
    if (eol == std::string_view::npos) {
      // A size line (or trailer field) longer than any sound one.
      if (in.size() - chunk_pos_ > 1024)
        return fail(400, "Bad Request");
      return State::incomplete;
    }
    std::string_view raw = line_content(in.substr(chunk_pos_, eol + 1 - chunk_pos_));
    std::string_view line = trim(raw);
    if (in_trailer_) {
      chunk_pos_ = eol + 1;
      if (raw.empty()) {
        consumed_ = chunk_pos_;
        return State::complete;
      }
      if (looks_blank(raw))
        return fail(400, "Bad Request");
      if (++lines_ > limits_.max_headers + 1)
        return fail(431, "Request Header Fields Too Large");
      continue;
    }
    std::string_view digits = line.substr(0, line.find(';'));
    digits = trim(digits);
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return fail(400, "Bad Request");
    // Any size that would pass the limit is refused as it is announced,
    // however many digits it has.
    size_t room = limits_.max_request_bytes - std::min(limits_.max_request_bytes, head_bytes + request_.body.size());
    size_t size = 0;
    for (char c : digits) {
      size = size * 16 + static_cast<size_t>(g_ascii_xdigit_value(c));
      if (size > room)
        return fail(413, "Payload Too Large", true);
    }
    if (size == 0) {
      in_trailer_ = true;
      chunk_pos_ = eol + 1;
      continue;
    }
    // The chunk's data and its CRLF.
    size_t data = eol + 1;
    if (in.size() < data + size + 1)
      return State::incomplete;
    size_t after = data + size;
    if (in[after] == '\r') {
      if (in.size() < after + 2)
        return State::incomplete;
      after++;
    }
    if (in[after] != '\n')
      return fail(400, "Bad Request");
    request_.body.append(in.substr(data, size));
    chunk_pos_ = after + 1;
  }
}

} // namespace kivd::http
