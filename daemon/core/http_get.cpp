// SPDX-License-Identifier: LGPL-2.1-or-later
#include "http_get.h"

#include <glib.h>

#include <cstring>
#include <string_view>

namespace http_get {
namespace {

// The request line's target ("GET TARGET HTTP/1.1"), query included.
std::string_view target_of(std::string_view head) {
  size_t sp1 = head.find(' ');
  size_t sp2 = sp1 != std::string_view::npos ? head.find(' ', sp1 + 1) : std::string_view::npos;
  if (sp2 == std::string_view::npos)
    return {};
  return head.substr(sp1 + 1, sp2 - sp1 - 1);
}

// The path of a target, without its query; an absolute-form target
// ("http://host/path") gives its path.
std::string_view path_of(std::string_view target) {
  if (size_t scheme = target.find("://"); scheme != std::string_view::npos && target[0] != '/') {
    size_t slash = target.find('/', scheme + 3);
    target = slash != std::string_view::npos ? target.substr(slash) : std::string_view("/");
  }
  return target.substr(0, target.find_first_of("?#"));
}

bool is_snapshot(std::string_view path) {
  return path.size() > strlen(snapshot_path) && path.substr(0, strlen(snapshot_path)) == snapshot_path &&
         path.find('/', strlen(snapshot_path)) == std::string_view::npos;
}

} // namespace

bool routed(const http::Request &r) { return r.method == "GET" && is_snapshot(path_of(target_of(r.head))); }

std::string status_answer(const char *status, bool close) {
  const char *reason = strchr(status, ' ');
  std::string body = std::string(reason != nullptr ? reason + 1 : status) + "\n";
  return std::string("HTTP/1.1 ") + status +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         (close ? "Connection: close\r\n" : "") + "\r\n" + body;
}

std::string content_answer(const char *content_type, const void *data, size_t size, bool close) {
  std::string out = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + content_type +
                    "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(size) + "\r\n" +
                    (close ? "Connection: close\r\n" : "") + "\r\n";
  out.append(static_cast<const char *>(data), size);
  return out;
}

bool authorize_http(const serve::Request &req, core::access_class cls, std::string *refusal) {
  // Only HTTP Digest may carry credentials here: Basic would send the
  // password in the clear, and a GET has no WS-Security header. Until the
  // daemon checks HTTP Digest, nobody is authenticated over HTTP, so only
  // what is open to everyone is served.
  (void)req;
  if (cls == core::access_class::pre_auth)
    return true;
  *refusal = status_answer("401 Unauthorized", !req.keep_alive);
  return false;
}

std::string answer(const serve::Request &req) {
  std::string refusal;
  if (!authorize_http(req, core::access_class::read_media, &refusal))
    return refusal;
  std::string_view path = path_of(target_of(req.input));
  std::string escaped(path.substr(strlen(snapshot_path)));
  g_autofree gchar *token = g_uri_unescape_string(escaped.c_str(), nullptr);
  if (token == nullptr)
    return status_answer("404 Not Found", !req.keep_alive);
  return media::snapshot_answer(token, !req.keep_alive);
}

} // namespace http_get
