// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/http_get.h"

#include <glib.h>

#include <cstring>
#include <string_view>

#include "security/access_policy.h"
#include "security/http_digest.h"

namespace kivd::http_get {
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

// The value of the request's Authorization header, "" when it has none.
std::string authorization_of(std::string_view input) {
  std::string_view head = input.substr(0, input.find("\r\n\r\n"));
  constexpr std::string_view name = "authorization:";
  for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
    if (line.size() < name.size() || g_ascii_strncasecmp(line.data(), name.data(), name.size()) != 0)
      continue;
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    return std::string(line);
  }
  return "";
}

bool is_snapshot(std::string_view path) {
  return path.size() > strlen(snapshot_path) && path.substr(0, strlen(snapshot_path)) == snapshot_path &&
         path.find('/', strlen(snapshot_path)) == std::string_view::npos;
}

} // namespace

bool routed(const http::Request &r) { return r.method == "GET" && is_snapshot(path_of(target_of(r.head))); }

std::string status_answer(const char *status, bool close, const std::string &fields) {
  const char *reason = strchr(status, ' ');
  std::string body = std::string(reason != nullptr ? reason + 1 : status) + "\n";
  return std::string("HTTP/1.1 ") + status + "\r\n" + fields +
         "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         (close ? "Connection: close\r\n" : "") + "\r\n" + body;
}

std::string content_answer(const char *content_type, const void *data, size_t size, bool close) {
  std::string out = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + content_type +
                    "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(size) + "\r\n" +
                    (close ? "Connection: close\r\n" : "") + "\r\n";
  out.append(static_cast<const char *>(data), size);
  return out;
}

bool authorize_http(const serve::Request &req, core::access_class cls, const dispatch::Authority *authority,
                    std::string *refusal) {
  if (cls == core::access_class::pre_auth)
    return true;
  bool close = !req.keep_alive;
  if (authority == nullptr || authority->digest == nullptr) {
    *refusal = status_answer("401 Unauthorized", close);
    return false;
  }
  std::string credentials = authorization_of(req.input);
  std::shared_ptr<const users::Set> users = authority->store.snapshot();
  gint64 now = g_get_monotonic_time();
  digest::Outcome o = authority->digest->check(
      {"GET", target_of(req.input), credentials.empty() ? nullptr : credentials.c_str(), req.peer}, *users, now);
  if (o.verdict == digest::Verdict::throttled) {
    *refusal = status_answer("429 Too Many Requests", close, "Retry-After: " + std::to_string(o.retry_after_s) + "\r\n");
    return false;
  }
  if (o.verdict != digest::Verdict::accepted) {
    g_info("snapshot request from %s not authorized: %s", req.peer.c_str(), digest::to_string(o.verdict));
    std::string fields;
    for (const std::string &c : authority->digest->challenges(digest::is_stale(o.verdict), now))
      fields += "WWW-Authenticate: " + c + "\r\n";
    *refusal = status_answer("401 Unauthorized", close, fields);
    return false;
  }
  if (!policy::allowed(o.level, cls)) {
    *refusal = status_answer("403 Forbidden", close);
    return false;
  }
  return true;
}

std::string answer(const serve::Request &req, const dispatch::Authority *authority) {
  std::string refusal;
  if (!authorize_http(req, core::access_class::read_media, authority, &refusal))
    return refusal;
  std::string_view path = path_of(target_of(req.input));
  std::string escaped(path.substr(strlen(snapshot_path)));
  g_autofree gchar *token = g_uri_unescape_string(escaped.c_str(), nullptr);
  if (token == nullptr)
    return status_answer("404 Not Found", !req.keep_alive);
  return media::snapshot_answer(token, !req.keep_alive);
}

} // namespace kivd::http_get
