// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/http_get.h"

#include <glib.h>

#include <cstring>
#include <string_view>

namespace kivd::http_get {
namespace {

// The request line's target ("GET TARGET HTTP/1.1"), query included.
std::string_view target_of(std::string_view head) {
  // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the target is the 8 - 3 - 1 = 4
  // characters "/a?b".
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

// Whether path is route's, with the item it names (empty for the route's
// own path).
bool matches(const core::route &route, std::string_view path, std::string &item) {
  item.clear();
  // Only a route path that ends in '/' takes an item; the others must be equal to the path.
  if (route.path.empty() || route.path.back() != '/' || path == route.path)
    return path == route.path;
  // The item is exactly one non-empty segment: under a route "/snap/", "/snap/7" gives "7", while
  // "/snap" and "/snap/7/x" do not match.
  if (path.size() <= route.path.size() || path.substr(0, route.path.size()) != route.path ||
      path.find('/', route.path.size()) != std::string_view::npos)
    return false;
  item.assign(path.substr(route.path.size()));
  return true;
}

} // namespace

std::string field(std::string_view head, std::string_view name) {
  head = head.substr(0, head.find("\r\n\r\n"));
  // Starting at the first line end skips the request line, which is not a field.
  for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    // The last line may have no line end; the length is then far too large and substr cuts it to
    // what is there.
    std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
    // The length is checked first because the colon is looked up right behind the name, which also
    // keeps a longer field name with the same start from matching.
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        g_ascii_strncasecmp(line.data(), name.data(), name.size()) != 0)
      continue;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    return std::string(line);
  }
  // A field that is present but empty gives the same result, so callers cannot tell the two apart.
  return "";
}

// The first match in service and route order wins. item has a meaning only when a route is
// returned: it keeps its old content if no route has the method.
const core::route *find(const http::Request &r, std::string &item) {
  std::string_view path = path_of(target_of(r.head));
  // HEAD is GET without the body (RFC 9110, 9.3.2).
  std::string_view method = r.method == "HEAD" ? std::string_view("GET") : std::string_view(r.method);
  for (const core::service *s : core::services()) {
    // A listed service that cannot be found by its namespace has its routes passed over.
    if (core::find_service(s->ns) == nullptr)
      continue;
    for (const core::route &route : s->routes)
      if (route.method == method && matches(route, path, item))
        return &route;
  }
  return nullptr;
}

void head_only(std::string &answer) {
  // The 4 keeps the blank line, without which the header section would not be ended.
  if (size_t end = answer.find("\r\n\r\n"); end != std::string::npos)
    answer.resize(end + 4);
}

std::string challenge_fields(const authz::Authority &authority, bool stale) {
  std::string fields;
  if (authority.digest != nullptr)
    for (const std::string &c : authority.digest->challenges(stale, g_get_monotonic_time()))
      fields += "WWW-Authenticate: " + c + "\r\n";
  return fields;
}

// "404 Not Found" gives the body "Not Found\n" and a Content-Length of 10. fields is pasted in as
// it is, so each of its lines must bring its own line end.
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
  // Appended by size, since the data may hold zero bytes.
  out.append(static_cast<const char *>(data), size);
  return out;
}

authz::Decision authorize(const http::Request &r, const core::route &route, std::string_view peer,
                          const authz::Authority &authority, bool close, std::string &refusal) {
  // Kept in a local because the access step is given a pointer into it. The method goes along
  // unmapped, HEAD staying HEAD, as a Digest response is computed over the method the client sent.
  std::string credentials = field(r.head, "Authorization");
  gint64 now = g_get_monotonic_time();
  authz::Decision d = authz::authorize(
      authority, {r.method, target_of(r.head), credentials.empty() ? nullptr : credentials.c_str(), peer, nullptr},
      route.access, now);
  // refusal is written only when the request is not allowed.
  switch (d.what) {
  case authz::verdict::allowed: break;
  case authz::verdict::throttled:
    refusal = status_answer("429 Too Many Requests", close, "Retry-After: " + std::to_string(d.retry_after_s) + "\r\n");
    break;
  case authz::verdict::challenge:
  case authz::verdict::needs_credentials:
  case authz::verdict::refused:
    refusal = status_answer("401 Unauthorized", close, challenge_fields(authority, d.stale));
    break;
  case authz::verdict::forbidden: refusal = status_answer("403 Forbidden", close); break;
  }
  return d;
}

} // namespace kivd::http_get
