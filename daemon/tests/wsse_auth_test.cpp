// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's UsernameToken check, case by case.
#include <gtest/gtest.h>

#include "security/wsse_auth.h"

using namespace kivd;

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
  std::string digest =
      wsse::password_digest(std::string(reinterpret_cast<char *>(nonce), n), "2010-09-16T07:50:45Z", "userpassword");
  EXPECT_EQ(digest, "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

struct Case {
  const char *name;
  const char *user;
  const char *type;
  const char *password; // NULL: the right digest is computed
  const char *nonce_encoding;
  const char *nonce;
  const char *created;
  wsse::Verdict verdict;
};

TEST(Verifier, TableOfTokens) {
  const Case cases[] = {
      {"valid", "admin", digest_type, nullptr, base64_type, "MTIzNDU2Nzg5MDEy", created_now, wsse::Verdict::accepted},
      {"no nonce encoding given", "admin", digest_type, nullptr, nullptr, "YWJjZGVmZ2hpams=", created_now,
       wsse::Verdict::accepted},
      {"Created 300 s ago", "admin", digest_type, nullptr, base64_type, "c3RhbGUtYnV0LW9r", "2026-12-22T11:55:00Z",
       wsse::Verdict::accepted},
      {"Created 301 s ago", "admin", digest_type, nullptr, base64_type, "dG9vLW9sZA==", "2026-12-22T11:54:59Z",
       wsse::Verdict::bad_created},
      {"Created 301 s ahead", "admin", digest_type, nullptr, base64_type, "dG9vLWVhcmx5", "2026-12-22T12:05:01Z",
       wsse::Verdict::bad_created},
      {"Created with a zone", "admin", digest_type, nullptr, base64_type,
       "em9uZWQtdGltZQ==", "2026-12-22T13:00:00+01:00", wsse::Verdict::accepted},
      {"Created not a date", "admin", digest_type, nullptr, base64_type, "bm90LWEtZGF0ZQ==", "yesterday",
       wsse::Verdict::bad_created},
      {"no Created", "admin", digest_type, "x", base64_type, "bm8tY3JlYXRlZA==", nullptr, wsse::Verdict::bad_created},
      {"wrong password", "admin", digest_type, "tuOSpGlFlIXsozq4HFNeeGeFLEI=", base64_type, "d3Jvbmc=", created_now,
       wsse::Verdict::wrong_password},
      {"clear password refused", "admin", text_type, "s3cret", base64_type, "Y2xlYXI=", created_now,
       wsse::Verdict::not_digest},
      {"no password type", "admin", nullptr, "s3cret", base64_type, "bm90eXBl", created_now, wsse::Verdict::not_digest},
      {"unknown user", "root", digest_type, nullptr, base64_type, "dW5rbm93bg==", created_now,
       wsse::Verdict::unknown_user},
      {"no user name", nullptr, digest_type, "x", base64_type, "bm91c2Vy", created_now, wsse::Verdict::no_token},
      {"nonce not Base64", "admin", digest_type, nullptr, base64_type, "not base64!", created_now,
       wsse::Verdict::bad_nonce},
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
    wsse::Token tok = {c.user,           c.type,  c.password != nullptr ? c.password : digest.c_str(),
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

// The time of a refusal must not tell which user names exist: a token of an
// unknown user is refused after the same digest as a known user's wrong one.
TEST(Verifier, AnUnknownUserCostsTheSameWorkAsAKnownOne) {
  wsse::Verifier verifier(users());
  std::string digest;
  wsse::Token known = valid_token("dGltaW5nLW9uZQ==", digest);
  known.password = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  wsse::Token unknown = known;
  unknown.username = "nosuchuser";
  size_t before = verifier.digests_computed();
  EXPECT_EQ(verifier.check(known, now), wsse::Verdict::wrong_password);
  size_t known_cost = verifier.digests_computed() - before;
  EXPECT_EQ(verifier.check(unknown, now), wsse::Verdict::unknown_user);
  EXPECT_EQ(verifier.digests_computed() - before - known_cost, known_cost);
  EXPECT_EQ(known_cost, 1u);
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

// A token of admin with the given raw nonce and Created.
struct Made {
  std::string nonce64, created, digest;
  wsse::Token token(const char *user = "admin") const {
    return {user, digest_type, digest.c_str(), base64_type, nonce64.c_str(), created.c_str()};
  }
};
Made make(const std::string &nonce, gint64 created_s, const std::string &password = "s3cret") {
  Made m;
  g_autofree gchar *n64 = g_base64_encode(reinterpret_cast<const guchar *>(nonce.data()), nonce.size());
  g_autoptr(GDateTime) t = g_date_time_new_from_unix_utc(created_s);
  g_autofree gchar *text = g_date_time_format(t, "%Y-%m-%dT%H:%M:%SZ");
  m.nonce64 = n64;
  m.created = text;
  m.digest = wsse::password_digest(nonce, text, password);
  return m;
}

TEST(Verifier, ANonceReusedWithANewCreatedIsANewToken) {
  // Some clients send one nonce with a new Created (and digest) each time.
  wsse::Verifier verifier(users());
  Made first = make("same-nonce", now), second = make("same-nonce", now + 1);
  EXPECT_EQ(verifier.check(first.token(), now), wsse::Verdict::accepted);
  EXPECT_EQ(verifier.check(second.token(), now + 1), wsse::Verdict::accepted);
  // The exact token again is a replay, the first as well as the second.
  EXPECT_EQ(verifier.check(second.token(), now + 2), wsse::Verdict::replayed);
  EXPECT_EQ(verifier.check(first.token(), now + 299), wsse::Verdict::replayed);
}

TEST(ReplayCache, AFullCacheForgetsTheTokenNearestItsEndAndRefusesAnyAsOld) {
  wsse::ReplayCache cache(2, 601);
  auto key = [](uint8_t b) {
    wsse::ReplayCache::Key k{};
    k.fill(b);
    return k;
  };
  using R = wsse::ReplayCache::Result;
  EXPECT_EQ(cache.check(key(1), 100, 50), R::fresh);
  EXPECT_EQ(cache.check(key(2), 200, 50), R::fresh);
  // Full: the token ending first (1, at 100) is forgotten, and no token
  // ending by then can be vouched for any more, including 1 itself.
  EXPECT_EQ(cache.check(key(3), 150, 50), R::fresh);
  EXPECT_EQ(cache.horizon(), 100);
  EXPECT_EQ(cache.check(key(1), 100, 51), R::beyond_horizon);
  EXPECT_EQ(cache.check(key(4), 90, 51), R::beyond_horizon);
  EXPECT_EQ(cache.check(key(2), 200, 51), R::replayed);
  EXPECT_EQ(cache.check(key(3), 150, 51), R::replayed);
  // Expired tokens make room without moving the horizon.
  EXPECT_EQ(cache.check(key(5), 400, 151), R::fresh);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.horizon(), 100);
  EXPECT_EQ(cache.check(key(2), 200, 152), R::replayed);
  // After a long pause everything has gone.
  EXPECT_EQ(cache.check(key(2), 2000, 1500), R::fresh);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(Verifier, OneUsersFloodNeverLocksOutAnother) {
  // 400,000 valid tokens from admin, at 2,000 a second, into caches far too
  // small to hold them for their whole window.
  wsse::Verifier verifier({{"admin", "s3cret"}, {"operator", "0per"}}, 300, 4096);
  const wsse::ReplayCache *admin = verifier.cache_of("admin");
  ASSERT_NE(admin, nullptr);
  const size_t capacity = admin->capacity();
  size_t refused = 0;
  gint64 t = now;
  for (int i = 0; i < 400000; i++) {
    if (i % 2000 == 0)
      t++;
    Made m = make("flood-" + std::to_string(i), t);
    refused += verifier.check(m.token(), t) != wsse::Verdict::accepted;
  }
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(admin->capacity(), capacity);
  EXPECT_LE(admin->size(), capacity);
  // The other user's tokens keep the whole window: one created 290 s ago
  // still passes, and its replay is still refused.
  Made old = make("operator-nonce", t - 290, "0per");
  EXPECT_EQ(verifier.check(old.token("operator"), t), wsse::Verdict::accepted);
  EXPECT_EQ(verifier.check(old.token("operator"), t), wsse::Verdict::replayed);
  // The flooding user's own old tokens can no longer be vouched for...
  Made own_old = make("admin-old", t - 290);
  EXPECT_EQ(verifier.check(own_old.token(), t), wsse::Verdict::beyond_horizon);
  // ...but a replay of one of its recent ones is still caught.
  Made recent = make("flood-399999", t);
  EXPECT_EQ(verifier.check(recent.token(), t), wsse::Verdict::replayed);
}

TEST(Verifier, UsersReplacedKeepTheirTokensAndTheUsersThatGoAreForgotten) {
  wsse::Verifier verifier({{"admin", "s3cret"}, {"operator", "0per"}}, 300, 4096);
  Made used = make("used-before", now), op = make("operator-nonce", now, "0per");
  ASSERT_EQ(verifier.check(used.token(), now), wsse::Verdict::accepted);
  ASSERT_EQ(verifier.check(op.token("operator"), now), wsse::Verdict::accepted);
  const size_t share = verifier.cache_of("admin")->capacity();

  // A third user: the shares shrink, and admin's token is still known.
  verifier.replace_users({{"admin", "s3cret"}, {"operator", "0per"}, {"viewer", "v1ew"}}, now + 1);
  EXPECT_LT(verifier.cache_of("admin")->capacity(), share);
  EXPECT_EQ(verifier.check(used.token(), now + 2), wsse::Verdict::replayed);
  EXPECT_EQ(verifier.check(make("viewer-nonce", now + 2, "v1ew").token("viewer"), now + 2), wsse::Verdict::accepted);

  // operator goes: its tokens and its cache with it.
  verifier.replace_users({{"admin", "s3cret"}, {"viewer", "v1ew"}}, now + 3);
  EXPECT_EQ(verifier.cache_of("operator"), nullptr);
  EXPECT_EQ(verifier.check(make("operator-again", now + 3, "0per").token("operator"), now + 3),
            wsse::Verdict::unknown_user);

  // A new password: tokens made with the old one fail, the new one passes,
  // and a token taken before the change is still a replay.
  verifier.replace_users({{"admin", "n3w"}, {"viewer", "v1ew"}}, now + 4);
  EXPECT_EQ(verifier.check(make("old-password", now + 4).token(), now + 4), wsse::Verdict::wrong_password);
  EXPECT_EQ(verifier.check(make("new-password", now + 4, "n3w").token(), now + 4), wsse::Verdict::accepted);
  EXPECT_EQ(verifier.check(make("new-password", now + 4, "n3w").token(), now + 5), wsse::Verdict::replayed);
}

} // namespace
