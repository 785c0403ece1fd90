// SPDX-License-Identifier: LGPL-2.1-or-later
// The page at "/" of the daemon's HTTP port, for a person who points a
// browser at the camera: what the device is (its name and hardware, as
// WS-Discovery tells everyone), the addresses of the services it serves
// and how to connect a client. It holds nothing that needs a login and
// changes nothing. It is well-formed XML (XHTML), as every answer is.
#include "services/device/device.h"

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

#include "camera/scopes.h"
#include "core/http_get.h"
#include "core/service.h"

namespace kivd::device {
namespace {

constexpr std::string_view scope_prefix = "onvif://www.onvif.org/";

// The value of the first fixed scope of kind ("name"), percent-decoded;
// empty when there is none.
std::string scope_value(const std::vector<std::string> &scopes, std::string_view kind) {
  std::string start = std::string(scope_prefix) + std::string(kind) + "/";
  for (const std::string &s : scopes)
    if (s.starts_with(start)) {
      g_autofree gchar *value = g_uri_unescape_string(s.c_str() + start.size(), nullptr);
      return value != nullptr ? value : "";
    }
  return "";
}

std::string html(std::string_view text) {
  g_autofree gchar *escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  return escaped;
}

} // namespace

std::string front_page_answer(const std::string &item, bool close) {
  // Only "/" itself: nothing lies below it.
  if (!item.empty())
    return http_get::status_answer("404 Not Found", close);
  std::vector<std::string> scopes;
  scopes::fixed(scopes);
  std::string name = scope_value(scopes, "name"), hardware = scope_value(scopes, "hardware");
  if (name.empty())
    name = "ONVIF device";
  std::string rows;
  for (const core::service *s : core::services()) {
    if (core::find_service(s->ns) == nullptr)
      continue;
    std::string path = html(s->xaddr_path());
    rows += "<tr><td>";
    rows += html(s->name);
    rows += "</td><td><code>";
    rows += html(s->ns);
    rows += "</code></td><td><a href=\"";
    rows += path;
    rows += "\">";
    rows += path;
    rows += "</a></td></tr>\n";
  }
  std::string page =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><meta charset=\"utf-8\"/><title>" +
      html(name) + "</title></head>\n<body>\n<h1>" + html(name) + "</h1>\n" +
      (hardware.empty() ? "" : "<p>Hardware: " + html(hardware) + "</p>\n") +
      "<p>This is an ONVIF device. Its web services answer SOAP requests (POST) at these paths of this "
      "address:</p>\n<table>\n<tr><th>Service</th><th>Namespace</th><th>Path</th></tr>\n" +
      rows +
      "</table>\n<h2>Connecting a client</h2>\n"
      "<p>Add the device to an ONVIF client (a video management system, a recorder) as an ONVIF device at this "
      "page's host and port, or give the client the device service's address: this page's address followed by "
      "<code>/onvif/device_service</code>. On the local network a client may find it by WS-Discovery when the "
      "device answers probes. The client signs in as one of the device's users, with HTTP Digest or a "
      "WS-Security UsernameToken; its administrator gives out the accounts.</p>\n</body></html>\n";
  return http_get::content_answer("text/html; charset=utf-8", page.data(), page.size(), close);
}

} // namespace kivd::device
