// SPDX-License-Identifier: LGPL-2.1-or-later
// PEM text to its one-line Base64 body.
#include <cstring>

#include "fuzz.h"
#include "kivutil.h"

KIV_FUZZ_TARGET(input) {
  std::string pem = kivfuzz::c_string(input);
  const std::string before = pem;
  gchar *out = nullptr;
  int rc = kiv_pem_to_der_base64(&out, pem.data());
  const kivfuzz::LogCounts &logs = kivfuzz::logs();
  if (rc != 0) {
    KIV_FUZZ_CHECK(rc == 1);
    KIV_FUZZ_CHECK(out == nullptr);
    KIV_FUZZ_CHECK(pem == before);
    KIV_FUZZ_CHECK(logs.warnings == 1 && logs.user == 0);
    return;
  }
  KIV_FUZZ_CHECK(out != nullptr);
  KIV_FUZZ_CHECK(logs.warnings == 0 && logs.user == 0);
  // The input now ends where the last body line ended, just before a line
  // feed of the original text that is followed by the footer's '-'.
  size_t cut = strlen(pem.c_str());
  KIV_FUZZ_CHECK(cut < before.size() && before[cut] == '\n');
  KIV_FUZZ_CHECK(before.compare(0, cut, pem.c_str()) == 0);
  KIV_FUZZ_CHECK(before.find('-', cut) != std::string::npos);
  // The result is the body (after the header line) without its line feeds.
  size_t header = before.find("CERT");
  KIV_FUZZ_CHECK(header != std::string::npos);
  size_t body = before.find('\n', header) + 1;
  KIV_FUZZ_CHECK(body <= cut);
  std::string expected;
  for (size_t i = body; i < cut; ++i)
    if (before[i] != '\n')
      expected += before[i];
  KIV_FUZZ_CHECK(expected == out);
  g_free(out);
}
