// SPDX-License-Identifier: LGPL-2.1-or-later
// IPv4 address with prefix, host name and DNS name checks.
#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "fuzz.h"
#include "kivutil.h"

namespace {

bool is_alnum(char c) { return g_ascii_isalnum(c); }

// What a valid host name is: 1 to 63 letters, digits and '-', with a letter
// or digit at both ends.
bool hostname_ok(const std::string &s) {
  if (s.empty() || s.size() > 63)
    return false;
  for (char c : s)
    if (!is_alnum(c) && c != '-')
      return false;
  return is_alnum(s.front()) && is_alnum(s.back());
}

// What a valid DNS name is: 1 to 255 bytes of dot-separated labels of 2 to
// 63 letters, digits and '-', none starting with '-' or a digit, none
// ending with '-'.
bool dns_name_ok(const std::string &s) {
  if (s.empty() || s.size() > 255)
    return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string label = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.size() < 2 || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        g_ascii_isdigit(label.front()))
      return false;
    for (char c : label)
      if (!is_alnum(c) && c != '-')
        return false;
    if (dot == std::string::npos)
      return true;
    start = dot + 1;
  }
}

} // namespace

KIV_FUZZ_TARGET(input) {
  // First byte: the prefix length; the rest: the text for all three checks.
  guint prefix = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  std::string text = kivfuzz::c_string(input.empty() ? input : input.substr(1));

  int rc = kiv_validate_ipv4_address(text.c_str(), prefix);
  KIV_FUZZ_CHECK(rc == 0 || rc == -1);
  struct in_addr addr {};
  if (rc == 0) {
    KIV_FUZZ_CHECK(inet_pton(AF_INET, text.c_str(), &addr) == 1 && prefix < 32);
    guint32 a = ntohl(addr.s_addr);
    guint32 host_mask = 0xffffffffu >> prefix;
    KIV_FUZZ_CHECK((a >> 28) != 0xe && (a >> 28) != 0xf && (a >> 24) != 0);
    KIV_FUZZ_CHECK((a & host_mask) != host_mask);
  }

  rc = kiv_validate_hostname(text.c_str());
  KIV_FUZZ_CHECK(rc == (hostname_ok(text) ? 0 : -1));
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings == (rc == 0 ? 0 : 1));

  rc = kiv_validate_dns_name(text.c_str());
  KIV_FUZZ_CHECK(rc == (dns_name_ok(text) ? 0 : -1));
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings <= 1 && kivfuzz::logs().user == 0);
}
