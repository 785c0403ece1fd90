// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>
#include <string>

#include "kivtest.h"
#include "kivutil.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

TEST(Ipv4AddressTest, Table) {
  struct Case {
    const char *address;
    guint prefix;
    gint result;
  } const cases[] = {
      {"192.168.1.10", 24, 0},     {"192.168.1.0", 24, 0}, // the network address itself
      {"192.168.1.255", 24, -1},                           // subnet broadcast
      {"192.168.1.127", 25, -1},   {"192.168.1.128", 25, 0},
      {"10.0.0.1", 32, -1},                              // prefix length too long
      {"10.0.0.1", 33, -1},        {"10.0.0.1", 31, -1}, // lowest bit 1
      {"10.0.0.2", 31, 0},         {"10.255.255.255", 8, -1},
      {"10.255.255.254", 8, 0},    {"10.1.2.3", 0, 0},  // no subnet test at prefix 0
      {"223.255.255.254", 0, 0},   {"127.0.0.1", 8, 0}, // loopback passes
      {"224.0.0.1", 4, -1},                             // multicast
      {"239.255.255.255", 24, -1}, {"0.1.2.3", 8, -1},  // 0.0.0.0/8
      {"0.0.0.0", 0, -1},          {"1.0.0.0", 8, 0},
      {"240.0.0.1", 8, -1},                           // 240.0.0.0/4
      {"255.255.255.255", 0, -1},  {"1.2.3", 24, -1}, // not a dotted quad
      {"256.1.1.1", 24, -1},       {"1.2.3.4 ", 24, -1},
      {"01.2.3.4", 24, -1},        {"", 24, -1},
      {"1.2.3.\xc4", 24, -1},      {nullptr, 24, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.address ? c.address : "(null)") + "/" + std::to_string(c.prefix));
    EXPECT_EQ(kiv_validate_ipv4_address(c.address, c.prefix), c.result);
  }
  expect_no_logs();
}

TEST(HostnameTest, Table) {
  const std::string max_len(63, 'h');
  const std::string too_long(64, 'h');
  struct Case {
    std::string name;
    gint result;
    std::string log; // the WARNING line, empty for none
  } const cases[] = {
      {"a", 0, ""},
      {"7", 0, ""},
      {"my-camera2", 0, ""},
      {"Camera-01", 0, ""},
      {max_len, 0, ""},
      {too_long, -1, "Tried to set hostname with invalid length: " + too_long},
      {"", -1, "Tried to set hostname with invalid length: "},
      {"-camera", -1, "Hostname \"-camera\" doesn't start with alphanumeric character"},
      {"camera-", -1, "Hostname \"camera-\" doesn't end with alphanumeric character"},
      {"-", -1, "Hostname \"-\" doesn't start with alphanumeric character"},
      {"cam_era", -1, "Hostname \"cam_era\" contained invalid characters"},
      {"cam.era", -1, "Hostname \"cam.era\" contained invalid characters"},
      {"cam era", -1, "Hostname \"cam era\" contained invalid characters"},
      // Bytes above 0x7f are no valid characters either.
      {"caf\xc3\xa9", -1, "Hostname \"caf\xc3\xa9\" contained invalid characters"},
      // Invalid characters are reported before a bad first character.
      {"-cam_", -1, "Hostname \"-cam_\" contained invalid characters"},
      // The name is quoted on one line: control characters and bytes that
      // are no UTF-8 are escaped, other text (a backslash too) is not.
      {"\x80", -1, "Hostname \"\\x80\" contained invalid characters"},
      {"a\n** (kiv-onvif-daemon:1): CRITICAL **: forged line", -1,
       "Hostname \"a\\n** (kiv-onvif-daemon:1): CRITICAL **: forged line\" contained invalid characters"},
      {"cam\r\t\x01\x1b[2J\x7f", -1, "Hostname \"cam\\r\\t\\x01\\x1b[2J\\x7f\" contained invalid characters"},
      {"cam\xc2\x85\xc2\x9b", -1, "Hostname \"cam\\xc2\\x85\\xc2\\x9b\" contained invalid characters"},
      {"cam\xe9ra\xc3", -1, "Hostname \"cam\\xe9ra\\xc3\" contained invalid characters"},
      {"cam\\nera", -1, "Hostname \"cam\\nera\" contained invalid characters"},
      {too_long + "\n", -1, "Tried to set hostname with invalid length: " + too_long + "\\n"},
  };
  for (const Case &c : cases) {
    g_autofree gchar *shown = g_strescape(c.name.c_str(), nullptr);
    SCOPED_TRACE(shown);
    EXPECT_EQ(kiv_validate_hostname(c.name.c_str()), c.result);
    if (c.log.empty())
      expect_no_logs();
    else
      expect_logs({{G_LOG_LEVEL_WARNING, c.log}});
  }

  EXPECT_EQ(kiv_validate_hostname(nullptr), -1);
  expect_logs({{G_LOG_LEVEL_WARNING, "Hostname not set"}});
}

TEST(DnsNameTest, Table) {
  const std::string label63(63, 'l');
  const std::string label64(64, 'l');
  // Valid labels throughout; only the total length differs.
  const std::string head = label63 + "." + label63 + "." + label63 + ".";
  const std::string name255 = head + std::string(60, 'm') + ".ab";
  const std::string name256 = head + std::string(61, 'm') + ".ab";
  ASSERT_EQ(name255.size(), 255u);
  ASSERT_EQ(name256.size(), 256u);

  struct Case {
    std::string name;
    gint result;
  } const cases[] = {
      {"ab.cd", 0},
      {"camera", 0},
      {"ex--ample.com", 0},
      {"my-camera.example.org", 0},
      {"a1.b2", 0},
      {label63 + ".com", 0},
      {name255, 0},
      {name256, -1},
      {label64 + ".com", -1},
      {"com." + label64, -1},
      {"a.example", -1}, // one-character label
      {"example.a", -1},
      {"a", -1},
      {"3com.example", -1}, // label starts with a digit
      {"example.3com", -1},
      {"example.com.", -1}, // trailing dot
      {".example.com", -1}, // leading dot
      {"example..com", -1}, // empty label
      {"ex-.com", -1},
      {"-ex.com", -1},
      {"ex_ample.com", -1},
      {"ex ample.com", -1},
      {"", -1},
      // Bytes of 0x80 and above are no letters, in every position.
      {"caf\xc3\xa9.com", -1},
      {"\xc3\xa9xample.com", -1},
      {"ex\xff"
       "ample.com",
       -1},
      {"example.co\x80", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kiv_validate_dns_name(c.name.c_str()), c.result);
  }

  // Every byte above 0x7f, as the first, a middle and the last character.
  for (int b = 0x80; b <= 0xff; ++b) {
    const char byte = static_cast<char>(b);
    for (const std::string &name :
         {std::string(1, byte) + "bc.com", "a" + std::string(1, byte) + "c.com", "abc.co" + std::string(1, byte)}) {
      SCOPED_TRACE(b);
      EXPECT_EQ(kiv_validate_dns_name(name.c_str()), -1);
    }
  }

  EXPECT_EQ(kiv_validate_dns_name(nullptr), -1);
  expect_no_logs();
}
