// SPDX-License-Identifier: LGPL-2.1-or-later
#include <string>

#include "soap_fixture.h"

namespace {

struct PemCase {
  const char *name;
  const char *pem;
  int result;
  const char *body;        // on success
  const char *input_after; // on success: what the caller's string now holds
  const char *log;         // on failure
};

constexpr PemCase cases[] = {
    {"two lines", "-----BEGIN CERTIFICATE-----\nMIIB\nAAAA\n-----END CERTIFICATE-----\n", 0, "MIIBAAAA",
     "-----BEGIN CERTIFICATE-----\nMIIB\nAAAA", nullptr},
    {"crlf", "-----BEGIN CERTIFICATE-----\r\nMIIB\r\nAAAA\r\n-----END CERTIFICATE-----\r\n", 0, "MIIB\rAAAA\r",
     "-----BEGIN CERTIFICATE-----\r\nMIIB\r\nAAAA\r", nullptr},
    {"several certificates: the first body",
     "-----BEGIN CERTIFICATE-----\nAAAA\nBBBB\n-----END CERTIFICATE-----\n"
     "-----BEGIN CERTIFICATE-----\nCCCC\n-----END CERTIFICATE-----\n",
     0, "AAAABBBB", "-----BEGIN CERTIFICATE-----\nAAAA\nBBBB", nullptr},
    {"no CERT", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", 1, nullptr, nullptr,
     "Invalid PEM format"},
    {"empty", "", 1, nullptr, nullptr, "Invalid PEM format"},
    {"ends after CERT", "-----BEGIN CERT", 1, nullptr, nullptr, "Failed to find PEM body"},
    {"ends after header line", "-----BEGIN CERTIFICATE-----\n", 1, nullptr, nullptr, "Failed to find PEM body"},
    {"no footer", "-----BEGIN CERTIFICATE-----\nAAAA\nBBBB\n", 1, nullptr, nullptr, "Failed to find PEM footer"},
    {"dash is last", "-----BEGIN CERTIFICATE-----\nAAAA\n-", 1, nullptr, nullptr, "Failed to find PEM footer"},
    {"empty line after the header", "-----BEGIN CERTIFICATE-----\n\n-----END CERTIFICATE-----\n", 1, nullptr, nullptr,
     "Failed to find PEM body"},
    {"footer follows header", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", 1, nullptr, nullptr,
     "Failed to find PEM body"},
    {"single body line without break", "-----BEGIN CERTIFICATE-----\nAAAA-----END CERTIFICATE-----\n", 1, nullptr,
     nullptr, "Failed to find PEM body"},
};

} // namespace

TEST(PemTest, Cases) {
  for (const PemCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = c.pem;
    gchar *out = reinterpret_cast<gchar *>(0x1);
    int rc = kiv_pem_to_der_base64(&out, input.data());
    EXPECT_EQ(rc, c.result);
    if (c.result == 0) {
      EXPECT_STREQ(out, c.body);
      EXPECT_STREQ(input.c_str(), c.input_after);
      g_free(out);
      kivtest::expect_no_logs();
    } else {
      EXPECT_EQ(out, reinterpret_cast<gchar *>(0x1)) << "out-pointer written on failure";
      EXPECT_EQ(input, c.pem) << "input changed on failure";
      kivtest::expect_logs({{G_LOG_LEVEL_WARNING, c.log}});
    }
  }
}
