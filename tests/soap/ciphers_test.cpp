// SPDX-License-Identifier: LGPL-2.1-or-later
#include <openssl/ssl.h>
#include <string>
#include <vector>

#include "soap_fixture.h"

namespace {

// The names a default TLS server of the linked OpenSSL supports, in its order.
std::vector<std::string> supported_ciphers() {
  std::vector<std::string> names;
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  SSL *ssl = SSL_new(ctx);
  // The caller owns the returned stack but not the ciphers in it, so freeing the stack alone is
  // enough below.
  STACK_OF(SSL_CIPHER) *stack = SSL_get1_supported_ciphers(ssl);
  // A null stack has a count of -1, so the loop is skipped and the result is empty. The tests
  // assert a minimum size before they index it.
  for (int i = 0; i < sk_SSL_CIPHER_num(stack); ++i)
    names.emplace_back(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(stack, i)));
  sk_SSL_CIPHER_free(stack);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return names;
}

// Wraps both sides of the conversion: lists are allocated in the context, while the string coming
// back is released with g_free.
class CipherTest : public SoapTest {
protected:
  xsoap_string_list *list(const std::vector<std::string> &names) {
    auto *l = soap_new_xsoap_string_list(soap);
    l->count = static_cast<int>(names.size());
    // One slot more than needed, so an empty list still asks for a block of non-zero size.
    l->items = static_cast<char **>(soap_malloc(soap, (names.size() + 1) * sizeof(char *)));
    for (size_t i = 0; i < names.size(); ++i)
      l->items[i] = soap_strdup(soap, names[i].c_str());
    return l;
  }
  // Runs the conversion; "" stands for "out-parameter left untouched".
  std::string from_xml(const xsoap_string_list *l, int expect_rc) {
    // The address of a local variable is a value the conversion cannot produce itself, so an
    // unwritten out-parameter can be told from one set to null or to a string.
    gchar sentinel = 0;
    gchar *out = &sentinel;
    EXPECT_EQ(xsoap_cipher_from_xml(&out, l), expect_rc);
    if (out == &sentinel)
      return "<untouched>";
    std::string s = out;
    g_free(out);
    return s;
  }
};

TEST_F(CipherTest, AcceptsSupportedNamesInRequestOrder) {
  std::vector<std::string> have = supported_ciphers();
  // With three or more names, the last one is distinct from the first two.
  ASSERT_GE(have.size(), 3u);
  const std::string &a = have[0], &b = have[1], &last = have.back();
  EXPECT_EQ(from_xml(list({b, a}), 0), b + ":" + a);
  EXPECT_EQ(from_xml(list({last}), 0), last);
  // A repeated name is kept, not merged: a, last, a gives all three joined by colons.
  EXPECT_EQ(from_xml(list({a, last, a}), 0), a + ":" + last + ":" + a);
  kivtest::expect_no_logs();
}

TEST_F(CipherTest, RefusesAnyUnsupportedName) {
  std::vector<std::string> have = supported_ciphers();
  ASSERT_FALSE(have.empty());
  // The lower-case form of a supported name must be refused, which shows that names are matched
  // with case.
  std::string lower = have[0];
  for (char &c : lower)
    c = static_cast<char>(g_ascii_tolower(c));
  // Guards the case below: a name without capitals would stay valid when lowered.
  ASSERT_NE(lower, have[0]);
  // One bad name refuses the whole list, whether it comes before or after a valid one. The second
  // field is the name expected in the warning.
  struct {
    std::vector<std::string> names;
    std::string bad;
  } cases[] = {
      {{have[0], "NO-SUCH-CIPHER"}, "NO-SUCH-CIPHER"},
      {{"NULL-MD5", have[0]}, "NULL-MD5"},
      {{lower}, lower},
      {{""}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bad);
    EXPECT_EQ(from_xml(list(c.names), 1), "<untouched>");
    kivtest::expect_logs({{G_LOG_LEVEL_WARNING, "Cipher " + c.bad + " is invalid"}});
  }
  // A name from the request is quoted on one line, its control characters
  // and stray bytes escaped.
  EXPECT_EQ(from_xml(list({"A\n** CRITICAL **: forged\xff"}), 1), "<untouched>");
  kivtest::expect_logs({{G_LOG_LEVEL_WARNING, "Cipher A\\n** CRITICAL **: forged\\xff is invalid"}});
}

TEST_F(CipherTest, RequiresAtLeastOneCipher) {
  std::vector<std::string> have = supported_ciphers();
  ASSERT_FALSE(have.empty());
  xsoap_string_list *negative = list({have[0]});
  // The list still holds a valid name, so the refusal shows that count decides and not the items.
  negative->count = -1;
  for (const xsoap_string_list *l : {static_cast<xsoap_string_list *>(nullptr), list({}), negative}) {
    EXPECT_EQ(from_xml(l, 1), "<untouched>");
    kivtest::expect_logs({{G_LOG_LEVEL_WARNING, "At least one cipher is required"}});
  }
}

// Every colon separates two items and empty ones are kept, so n colons give n + 1 items: "A::B"
// has two colons and yields A, an empty name and B.
TEST_F(CipherTest, SplitsCipherStringIntoList) {
  struct {
    const char *ciphers;
    std::vector<std::string> items;
  } cases[] = {
      {"AES128-SHA", {"AES128-SHA"}}, {"A:B", {"A", "B"}}, {"A::B", {"A", "", "B"}}, {":", {"", ""}}, {"A:", {"A", ""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ciphers);
    xsoap_string_list *out = nullptr;
    xsoap_cipher_to_xml(&out, soap, c.ciphers);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->count, static_cast<int>(c.items.size()));
    for (int i = 0; i < out->count; ++i)
      EXPECT_EQ(out->items[i], c.items[static_cast<size_t>(i)]);
    kivtest::expect_no_logs();
  }
}

// An empty string gives no items, not one empty item. The log comes from asking for a block of
// zero bytes.
TEST_F(CipherTest, EmptyCipherStringGivesEmptyList) {
  xsoap_string_list *out = nullptr;
  xsoap_cipher_to_xml(&out, soap, "");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->count, 0);
  kivtest::expect_logs({{kivtest::LOG_USER, "Invalid allocation size"}});
}

// A null string breaks a precondition, yet the caller still receives a list it can read, with
// count 0 and null items.
TEST_F(CipherTest, NoCipherStringStillGivesAList) {
  xsoap_string_list *out = nullptr;
  xsoap_cipher_to_xml(&out, soap, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->count, 0);
  EXPECT_EQ(out->items, nullptr);
  kivtest::expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_cipher_to_xml: assertion 'ciphers != NULL' failed"}});
}

TEST_F(CipherTest, RoundTrip) {
  std::vector<std::string> have = supported_ciphers();
  ASSERT_GE(have.size(), 2u);
  // Reversed against the library's own order, so the trip must preserve the order of the string.
  std::string joined = have[1] + ":" + have[0];
  xsoap_string_list *l = nullptr;
  xsoap_cipher_to_xml(&l, soap, joined.c_str());
  EXPECT_EQ(from_xml(l, 0), joined);
}

} // namespace
