// The daemon's UsernameToken check, case by case.
#include <gtest/gtest.h>

#include "wsse_auth.h"

namespace {

constexpr const char digest_type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char text_type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";
constexpr const char base64_type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// 2026-12-22T12:00:00Z
constexpr gint64 now = 1797940800;
constexpr const char created_now[] = "2026-12-22T12:00:00Z";

std::map<std::string, std::string> users() { return {{"admin", "s3cret"}}; }

TEST(PasswordDigest, MatchesAKnownAnswer) {
  // Base64(SHA1(nonce + created + password)), the expected value computed
  // separately with Python's hashlib.
  gsize n = 0;
  g_autofree guchar *nonce = g_base64_decode("LKqI6G/AikKCQrN0zqZFlg==", &n);
  std::string digest = wsse::password_digest(std::string(reinterpret_cast<char *>(nonce), n),
                                             "2010-09-16T07:50:45Z", "userpassword");
  EXPECT_EQ(digest, "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

struct Case {
  const char *name;
  const char *user;
  const char *type;
  const char *password;  // NULL: the right digest is computed
  const char *nonce_encoding;
  const char *nonce;
  const char *created;
  wsse::Verdict verdict;
};

TEST(Verifier, TableOfTokens) {
  const Case cases[] = {
      {"valid", "admin", digest_type, nullptr, base64_type, "MTIzNDU2Nzg5MDEy", created_now, wsse::Verdict::accepted},
      {"no nonce encoding given", "admin", digest_type, nullptr, nullptr, "YWJjZGVmZ2hpams=", created_now, wsse::Verdict::accepted},
      {"Created 300 s ago", "admin", digest_type, nullptr, base64_type, "c3RhbGUtYnV0LW9r", "2026-12-22T11:55:00Z", wsse::Verdict::accepted},
      {"Created 301 s ago", "admin", digest_type, nullptr, base64_type, "dG9vLW9sZA==", "2026-12-22T11:54:59Z", wsse::Verdict::bad_created},
      {"Created 301 s ahead", "admin", digest_type, nullptr, base64_type, "dG9vLWVhcmx5", "2026-12-22T12:05:01Z", wsse::Verdict::bad_created},
      {"Created with a zone", "admin", digest_type, nullptr, base64_type, "em9uZWQtdGltZQ==", "2026-12-22T13:00:00+01:00", wsse::Verdict::accepted},
      {"Created not a date", "admin", digest_type, nullptr, base64_type, "bm90LWEtZGF0ZQ==", "yesterday", wsse::Verdict::bad_created},
      {"no Created", "admin", digest_type, "x", base64_type, "bm8tY3JlYXRlZA==", nullptr, wsse::Verdict::bad_created},
      {"wrong password", "admin", digest_type, "tuOSpGlFlIXsozq4HFNeeGeFLEI=", base64_type, "d3Jvbmc=", created_now, wsse::Verdict::wrong_password},
      {"clear password refused", "admin", text_type, "s3cret", base64_type, "Y2xlYXI=", created_now, wsse::Verdict::not_digest},
      {"no password type", "admin", nullptr, "s3cret", base64_type, "bm90eXBl", created_now, wsse::Verdict::not_digest},
      {"unknown user", "root", digest_type, nullptr, base64_type, "dW5rbm93bg==", created_now, wsse::Verdict::unknown_user},
      {"no user name", nullptr, digest_type, "x", base64_type, "bm91c2Vy", created_now, wsse::Verdict::no_token},
      {"nonce not Base64", "admin", digest_type, nullptr, base64_type, "not base64!", created_now, wsse::Verdict::bad_nonce},
      {"no nonce", "admin", digest_type, "x", base64_type, nullptr, created_now, wsse::Verdict::bad_nonce},
      {"hex nonce encoding", "admin", digest_type, nullptr, "urn:hex", "YWJjZA==", created_now, wsse::Verdict::bad_nonce},
  };
  wsse::Verifier verifier(users());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string digest;
    if (c.password == nullptr) {
      gsize n = 0;
      g_autofree guchar *raw = g_base64_decode(c.nonce, &n);
      digest = wsse::password_digest(std::string(reinterpret_cast<char *>(raw), n), c.created, "s3cret");
    }
    wsse::Token tok = {c.user, c.type, c.password != nullptr ? c.password : digest.c_str(),
                       c.nonce_encoding, c.nonce, c.created};
    EXPECT_EQ(verifier.check(tok, now), c.verdict) << wsse::to_string(verifier.check(tok, now));
  }
}

wsse::Token valid_token(const char *nonce_b64, std::string &digest_out) {
  gsize n = 0;
  g_autofree guchar *raw = g_base64_decode(nonce_b64, &n);
  digest_out = wsse::password_digest(std::string(reinterpret_cast<char *>(raw), n), created_now, "s3cret");
  return {"admin", digest_type, digest_out.c_str(), base64_type, nonce_b64, created_now};
}

TEST(Verifier, RefusesAReplayedNonce) {
  wsse::Verifier verifier(users());
  std::string d1, d2;
  wsse::Token first = valid_token("b25jZS1vbmU=", d1);
  EXPECT_EQ(verifier.check(first, now), wsse::Verdict::accepted);
  EXPECT_EQ(verifier.check(first, now + 10), wsse::Verdict::replayed);
  // Another nonce from the same user is fine.
  EXPECT_EQ(verifier.check(valid_token("b25jZS10d28=", d2), now), wsse::Verdict::accepted);
}

TEST(Verifier, AFailedTokenDoesNotUseUpItsNonce) {
  wsse::Verifier verifier(users());
  std::string digest;
  wsse::Token tok = valid_token("ZmlueS1ub25jZQ==", digest);
  wsse::Token wrong = tok;
  wrong.password = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  EXPECT_EQ(verifier.check(wrong, now), wsse::Verdict::wrong_password);
  EXPECT_EQ(verifier.check(tok, now), wsse::Verdict::accepted);
}

TEST(Verifier, AFullNonceCacheForgetsOnlyExpiredNonces) {
  wsse::Verifier verifier(users(), 300, 2);
  std::string d1, d2, d3, d4;
  EXPECT_EQ(verifier.check(valid_token("bm9uY2UtMQ==", d1), now), wsse::Verdict::accepted);
  EXPECT_EQ(verifier.check(valid_token("bm9uY2UtMg==", d2), now), wsse::Verdict::accepted);
  // Both nonces are still live: a third cannot be remembered, so it is refused.
  EXPECT_EQ(verifier.check(valid_token("bm9uY2UtMw==", d3), now), wsse::Verdict::cache_full);
  // Once they have expired they are forgotten; their tokens are stale by then.
  wsse::Token late = valid_token("bm9uY2UtNA==", d4);
  std::string late_created = "2026-12-22T12:05:01Z";
  gsize n = 0;
  g_autofree guchar *raw = g_base64_decode("bm9uY2UtNA==", &n);
  d4 = wsse::password_digest(std::string(reinterpret_cast<char *>(raw), n), late_created.c_str(), "s3cret");
  late.password = d4.c_str();
  late.created = late_created.c_str();
  EXPECT_EQ(verifier.check(late, now + 301), wsse::Verdict::accepted);
  std::string again;
  EXPECT_EQ(verifier.check(valid_token("bm9uY2UtMQ==", again), now + 301), wsse::Verdict::bad_created);
}

} // namespace
