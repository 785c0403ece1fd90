// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/http_answers.h"

#include <array>

namespace kivd::http_answers {
namespace {

// Builds whole answers as strings from one constant table, indexed by the status value. The lookup
// by code and the 405 and 501 cases of for_method end in the first answer(), which writes the
// fields. The 100 line and the OPTIONS answer are fixed text outside the table.
constexpr const char allow[] = "Allow: POST, OPTIONS\r\n";

struct Row {
  status s;
  int code;
  std::string_view reason;
  std::string_view extra; // header fields of its own
};

// One row a status, in the order of the enumeration.
constexpr std::array<Row, 10> rows = {{
    {status::continue_, 100, "Continue", ""},
    {status::bad_request, 400, "Bad Request", ""},
    {status::method_not_allowed, 405, "Method Not Allowed", allow},
    {status::request_timeout, 408, "Request Timeout", ""},
    {status::header_fields_too_large, 431, "Request Header Fields Too Large", ""},
    {status::unsupported_media_type, 415, "Unsupported Media Type", ""},
    {status::expectation_failed, 417, "Expectation Failed", ""},
    {status::not_implemented, 501, "Not Implemented", ""},
    {status::service_unavailable, 503, "Service Unavailable", ""},
    {status::version_not_supported, 505, "HTTP Version Not Supported", ""},
}};

// answer() indexes rows without searching, so a row out of order stops the build here.
static_assert([] {
  for (size_t i = 0; i < rows.size(); i++)
    if (static_cast<size_t>(rows[i].s) != i)
      return false;
  return true;
}());

} // namespace

std::string answer(status s, bool close, bool head_only) {
  const Row &r = rows[static_cast<size_t>(s)];
  if (s == status::continue_)
    return "HTTP/1.1 100 Continue\r\n\r\n";
  std::string code = std::to_string(r.code);
  std::string out;
  out.reserve(160);
  // extra goes in as it stands, so a non-empty one must end in CRLF.
  out.append("HTTP/1.1 ").append(code).append(" ").append(r.reason).append("\r\n").append(r.extra);
  out.append("Content-Type: text/plain; charset=utf-8\r\nContent-Length: ");
  // The added byte is the newline after the reason: "Bad Request" is 11 bytes, so 12 is sent. HEAD
  // gets the same length without the body.
  out.append(std::to_string(r.reason.size() + 1)).append("\r\n");
  if (close)
    out.append("Connection: close\r\n");
  out.append("\r\n");
  if (!head_only)
    out.append(r.reason).append("\n");
  return out;
}

std::string answer(int code, bool close) {
  // The 400 bound keeps 100, an interim line, from being sent as a final answer.
  for (const Row &r : rows)
    if (r.code == code && code >= 400)
      return answer(r.s, close);
  return answer(status::bad_request, close);
}

std::string for_method(std::string_view method, bool close) {
  if (method == "OPTIONS")
    return std::string("HTTP/1.1 200 OK\r\n") + allow + "Content-Length: 0\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n";
  // Names match by exact case: "GET" gets 405, "get" falls through to 501.
  for (std::string_view known : {"GET", "HEAD", "PUT", "DELETE", "PATCH", "TRACE", "CONNECT"})
    if (method == known)
      return answer(status::method_not_allowed, close, method == "HEAD");
  return answer(status::not_implemented, close);
}

} // namespace kivd::http_answers
