// SPDX-License-Identifier: LGPL-2.1-or-later
// Checks of network settings before they are applied: an IPv4 host address
// with its prefix length, a host name (one label) and a dotted DNS name.
#include "kivutil.h"

#include <arpa/inet.h>
#include <cstring>
#include <glib.h>
#include <string_view>

#include "common/log.h"

namespace {

constexpr const char *hostname_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";

// Labels are looked for a '.' within their first 64 bytes; a longer label
// runs to the end of the text and fails the length check.
constexpr size_t label_reach = 64;

bool valid_dns_label(std::string_view label) {
  if (label.size() < 2 || label.size() > 63)
    return false;
  if (label.front() == '-' || label.back() == '-')
    return false;
  // ASCII classes whatever the locale: a byte of 0x80 or above is no letter.
  if (g_ascii_isdigit(label.front()))
    return false;
  for (char c : label)
    if (!g_ascii_isalnum(c) && c != '-')
      return false;
  return true;
}

} // namespace

extern "C" {

KIV_EXPORT gint kiv_validate_ipv4_address(const gchar *address, guint prefix_length) noexcept {
  if (address == nullptr)
    return -1;
  struct in_addr in {};
  if (inet_pton(AF_INET, address, &in) != 1)
    return -1;
  if (prefix_length >= 32)
    return -1;
  guint32 a = ntohl(in.s_addr);
  if ((a & 0xF0000000u) == 0xE0000000u) // 224.0.0.0/4, multicast
    return -1;
  if ((a & 0xFF000000u) == 0 || (a & 0xF0000000u) == 0xF0000000u) // 0.0.0.0/8, 240.0.0.0/4
    return -1;
  guint32 host_mask = 0xFFFFFFFFu >> prefix_length;
  if ((a & host_mask) == host_mask) // the subnet's broadcast address
    return -1;
  return 0;
}

KIV_EXPORT gint kiv_validate_hostname(const gchar *hostname) noexcept {
  if (hostname == nullptr) {
    KIV_WARNING("%sHostname not set");
    return -1;
  }
  size_t len = strlen(hostname);
  if (len == 0 || len > 63) {
    KIV_WARNING("%sTried to set hostname with invalid length: %s", kiv::log_text(hostname).c_str());
    return -1;
  }
  g_autofree gchar *canon = g_strcanon(g_strdup(hostname), hostname_chars, 'a');
  if (g_strcmp0(canon, hostname) != 0) {
    KIV_WARNING("%sHostname \"%s\" contained invalid characters", kiv::log_text(hostname).c_str());
    return -1;
  }
  if (!g_ascii_isalnum(hostname[0])) {
    KIV_WARNING("%sHostname \"%s\" doesn't start with alphanumeric character", kiv::log_text(hostname).c_str());
    return -1;
  }
  if (!g_ascii_isalnum(hostname[len - 1])) {
    KIV_WARNING("%sHostname \"%s\" doesn't end with alphanumeric character", kiv::log_text(hostname).c_str());
    return -1;
  }
  return 0;
}

KIV_EXPORT gint kiv_validate_dns_name(const gchar *name) noexcept {
  if (name == nullptr)
    return -1;
  std::string_view rest(name);
  if (rest.empty() || rest.size() >= 256)
    return -1;
  for (;;) {
    size_t dot = rest.substr(0, label_reach).find('.');
    if (dot == std::string_view::npos)
      return valid_dns_label(rest) ? 0 : -1;
    if (!valid_dns_label(rest.substr(0, dot)))
      return -1;
    rest.remove_prefix(dot + 1);
  }
}

} // extern "C"
