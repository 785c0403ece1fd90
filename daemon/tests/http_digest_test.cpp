// SPDX-License-Identifier: LGPL-2.1-or-later
// HTTP Digest: challenges and answers, nonce lifetime and counts, the
// throttle of failing addresses, and how a request with both schemes is
// decided.
#include <gtest/gtest.h>

#include <functional>

#include "security/http_digest.h"

using namespace kivd;

namespace {

using digest::algorithm;
using digest::Verdict;
using L = policy::user_level;

// The raw headers in the answer table and the expected challenge prefixes spell this value out
// again, so a change here has to be made there too.
constexpr const char realm[] = "kiv-camera";
// This is both the request target that ask() passes and the uri that Answer sends by default. The
// two agree unless a case changes the uri, which then yields uri_mismatch.
constexpr const char target[] = "/onvif/device_service";
// A monotonic clock of the test's own, in microseconds.
constexpr gint64 t0 = 1000 * G_USEC_PER_SEC;

// The passwords and levels are repeated in the cases below: Answer defaults to admin's password,
// and the table expects level administrator for admin and level user for the other accepted name.
users::Set the_users() { return users::Set({{"admin", "s3cret", L::administrator}, {"viewer", "v1ew", L::user}}); }

// Only the realm is set, so the other limits are the defaults of digest::Settings. The expiry test
// depends on this: it expects a default nonce lifetime of 300 seconds.
digest::Settings settings() {
  digest::Settings s;
  s.realm = realm;
  return s;
}

// What a client answers to a challenge, part by part, so that a case can
// change any of them.
struct Answer {
  // The qualified ::realm is needed because the plain name would find the member being
  // initialized. The nonce starts empty, so a test has to fill it from make_nonce() or from a
  // challenge before it calls header().
  std::string user = "admin", password = "s3cret", realm = ::realm, nonce, uri = target, method = "POST";
  std::string nc = "00000001", cnonce = "0a4f113b", qop = "auth", opaque;
  const char *algorithm = "SHA-256"; // NULL: the parameter is left out (MD5)
  // The response is hashed from the members as they are at the time of the call. A case that
  // changes nc, uri or realm therefore still sends a response that fits its own header, and the
  // verdict comes from the changed part rather than from a broken hash.
  std::string header() const {
    // MD5 is what a missing algorithm means, so it is the starting value. The result of
    // parse_algorithm() is ignored: a name it does not know must still give a header, as the cases
    // for unsupported algorithms send one.
    algorithm_t a = algorithm_t::md5;
    if (algorithm != nullptr)
      digest::parse_algorithm(algorithm, a);
    std::string h = "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri +
                    "\", response=\"" +
                    digest::response(a, user, realm, password, method, uri, nonce, nc, cnonce, qop) + "\"";
    // The three parameters go together. Clearing qop gives the older form of an answer, without nc
    // and cnonce, and the hash above was given the same empty qop.
    if (!qop.empty())
      h += ", qop=" + qop + ", nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    if (algorithm != nullptr)
      h += std::string(", algorithm=") + algorithm;
    // Most cases send no opaque and some of them are accepted, so leaving it out is allowed, while
    // a wrong one gives bad_opaque.
    if (!opaque.empty())
      h += ", opaque=\"" + opaque + "\"";
    return h;
  }
  using algorithm_t = digest::algorithm;
};

// The clock stands at t0 unless a test passes another time, so nothing expires or refills between
// two plain calls. The method here has to equal the one Answer hashes. A header passed this way is
// never NULL, so a request without credentials calls auth.check() directly.
digest::Outcome ask(digest::Authenticator &auth, const std::string &header, gint64 now = t0,
                    std::string_view address = "192.0.2.1", const users::Set &set = the_users()) {
  return auth.check({"POST", target, header.c_str(), address}, set, now);
}

// The RFC 7616 example (section 3.9.1): both algorithms' responses.
TEST(HttpDigest, ResponseMatchesTheRfcExample) {
  const char *nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
  const char *cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  // The parameters of response() after the algorithm are nearly all strings, so two swapped
  // arguments would still compile. The fixed expected values catch such a swap, for MD5 here and
  // for SHA-256 below.
  EXPECT_EQ(digest::response(algorithm::md5, "Mufasa", "http-auth@example.org", "Circle of Life", "GET",
                             "/dir/index.html", nonce, "00000001", cnonce, "auth"),
            "8ca523f5e9506fed4657c9700eebdbec");
  EXPECT_EQ(digest::response(algorithm::sha256, "Mufasa", "http-auth@example.org", "Circle of Life", "GET",
                             "/dir/index.html", nonce, "00000001", cnonce, "auth"),
            "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
}

TEST(HttpDigest, ChallengesFollowTheAlgorithmsInTheirOrder) {
  digest::Authenticator auth(settings());
  std::vector<std::string> c = auth.challenges(false, t0);
  ASSERT_EQ(c.size(), 2u);
  // The expected prefix stops at the opening quote of the nonce, because what follows differs from
  // one authenticator to another.
  EXPECT_TRUE(g_str_has_prefix(c[0].c_str(), "Digest realm=\"kiv-camera\", qop=\"auth\", algorithm=SHA-256, nonce=\""))
      << c[0];
  EXPECT_TRUE(g_str_has_prefix(c[1].c_str(), "Digest realm=\"kiv-camera\", qop=\"auth\", algorithm=MD5, nonce=\""))
      << c[1];
  EXPECT_EQ(c[0].find("stale"), std::string::npos);
  // The first argument of challenges() asks for the stale mark. It is expected as the last
  // parameter, and the check above makes sure it is absent otherwise.
  EXPECT_TRUE(g_str_has_suffix(auth.challenges(true, t0)[0].c_str(), ", stale=true"));

  // A repeated algorithm counts once, at its first place: MD5, SHA-256, MD5 gives two challenges,
  // with MD5 first.
  ASSERT_TRUE(auth.set_algorithms({algorithm::md5, algorithm::sha256, algorithm::md5}));
  c = auth.challenges(false, t0);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NE(c[0].find("algorithm=MD5"), std::string::npos);
  // An empty list is refused, as it would leave no challenge to send.
  EXPECT_FALSE(auth.set_algorithms({}));
  ASSERT_TRUE(auth.set_algorithms({algorithm::sha256}));
  EXPECT_EQ(auth.challenges(false, t0).size(), 1u);

  // The challenge's own nonce and opaque make an answer that passes.
  digest::Credentials parsed;
  // A challenge has the same form as an answer, a scheme followed by parameters, so the parser for
  // answers can take the nonce and opaque out of it. It returns ok although there is no username
  // or response here.
  ASSERT_EQ(digest::parse_authorization(auth.challenges(false, t0)[0], parsed), digest::parse_result::ok);
  Answer a;
  a.nonce = parsed.nonce;
  a.opaque = parsed.opaque;
  EXPECT_EQ(ask(auth, a.header()).verdict, Verdict::accepted);
}

TEST(HttpDigest, TableOfAnswers) {
  struct Case {
    const char *what;
    // Left null in the rows that have a raw header. Calling an empty std::function throws, so the
    // loop below must test raw first.
    std::function<void(Answer &)> change; // applied to a right answer
    Verdict verdict;
    // An empty string here means that the request has no Authorization header at all. Any other
    // text is sent exactly as written.
    const char *raw = nullptr; // sent instead of the answer when given
  };
  const Case cases[] = {
      {"SHA-256", [](Answer &) {}, Verdict::accepted},
      {"MD5", [](Answer &a) { a.algorithm = "MD5"; }, Verdict::accepted},
      {"no algorithm: MD5", [](Answer &a) { a.algorithm = nullptr; }, Verdict::accepted},
      {"algorithm in lower case", [](Answer &a) { a.algorithm = "sha-256"; }, Verdict::accepted},
      {"a user of level User", [](Answer &a) { a.user = "viewer", a.password = "v1ew"; }, Verdict::accepted},
      {"wrong password", [](Answer &a) { a.password = "S3cret"; }, Verdict::wrong_password},
      {"another user's password", [](Answer &a) { a.password = "v1ew"; }, Verdict::wrong_password},
      {"unknown user", [](Answer &a) { a.user = "root"; }, Verdict::unknown_user},
      {"wrong realm", [](Answer &a) { a.realm = "other"; }, Verdict::wrong_realm},
      {"no qop (RFC 2069)", [](Answer &a) { a.qop.clear(); }, Verdict::missing_qop},
      {"qop=auth-int", [](Answer &a) { a.qop = "auth-int"; }, Verdict::missing_qop},
      {"another uri", [](Answer &a) { a.uri = "/onvif/services"; }, Verdict::uri_mismatch},
      {"an unknown algorithm", [](Answer &a) { a.algorithm = "SHA-512-256"; }, Verdict::unsupported_algorithm},
      {"a session algorithm", [](Answer &a) { a.algorithm = "MD5-sess"; }, Verdict::unsupported_algorithm},
      {"a nonce not of this device", [](Answer &a) { a.nonce[10] = a.nonce[10] == '0' ? '1' : '0'; }, Verdict::bad_nonce},
      {"a nonce of another form", [](Answer &a) { a.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093"; }, Verdict::bad_nonce},
      {"wrong opaque", [](Answer &a) { a.opaque = "5ccc069c403ebaf9f0171e9517f40e41"; }, Verdict::bad_opaque},
      {"nonce count zero", [](Answer &a) { a.nc = "00000000"; }, Verdict::malformed},
      {"nonce count not 8 hex digits", [](Answer &a) { a.nc = "1"; }, Verdict::malformed},
      {"no cnonce", [](Answer &a) { a.cnonce.clear(); }, Verdict::malformed},
      {"no credentials", nullptr, Verdict::no_credentials, ""},
      {"Basic", nullptr, Verdict::no_credentials, "Basic YWRtaW46czNjcmV0"},
      {"Digest alone", nullptr, Verdict::malformed, "Digest"},
      {"an open quote", nullptr, Verdict::malformed, "Digest username=\"admin, realm=\"kiv-camera\""},
      {"a parameter twice", nullptr, Verdict::malformed,
       "Digest username=\"admin\", username=\"viewer\", realm=\"kiv-camera\""},
      {"no response", nullptr, Verdict::malformed,
       "Digest username=\"admin\", realm=\"kiv-camera\", nonce=\"x\", uri=\"/\", qop=auth, nc=00000001, cnonce=\"c\""},
      {"no equals sign", nullptr, Verdict::malformed, "Digest username"},
      {"a control character", nullptr, Verdict::malformed, "Digest username=\"ad\x01min\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own authenticator, so the failures and nonce counts of one row cannot
    // throttle or replay the next.
    digest::Authenticator auth(settings());
    std::string header;
    if (c.raw != nullptr) {
      header = c.raw;
    } else {
      Answer a;
      // The nonce has to be set before the change is applied, because one case alters a character
      // of it and another replaces it.
      a.nonce = auth.make_nonce(t0);
      c.change(a);
      header = a.header();
    }
    // ask() would turn the empty string into an empty header, which is not the same as none, so
    // this case passes nullptr itself.
    digest::Outcome out = c.raw != nullptr && *c.raw == '\0'
                              ? auth.check({"POST", target, nullptr, "192.0.2.1"}, the_users(), t0)
                              : ask(auth, header);
    EXPECT_EQ(out.verdict, c.verdict) << digest::to_string(out.verdict) << "\n" << header;
    if (out.verdict == Verdict::accepted) {
      EXPECT_EQ(out.level, out.user == "admin" ? L::administrator : L::user);
    } else {
      // A refused request must not carry a level or a name, even when the name it gave exists, as
      // with a wrong password for admin.
      EXPECT_EQ(out.level, L::anonymous);
      EXPECT_EQ(out.user, "");
    }
  }
}

TEST(HttpDigest, AnAlgorithmNoLongerOfferedIsRefused) {
  digest::Authenticator auth(settings());
  ASSERT_TRUE(auth.set_algorithms({algorithm::sha256}));
  Answer a;
  a.nonce = auth.make_nonce(t0);
  a.algorithm = "MD5";
  EXPECT_EQ(ask(auth, a.header()).verdict, Verdict::unsupported_algorithm);
  // Without the parameter the answer counts as MD5, so it is refused as well once only SHA-256 is
  // offered.
  a.algorithm = nullptr;
  EXPECT_EQ(ask(auth, a.header()).verdict, Verdict::unsupported_algorithm);
}

TEST(HttpDigest, ANonceExpiresAndIsAnsweredStaleOnlyWithTheRightPassword) {
  digest::Authenticator auth(settings());
  Answer a;
  a.nonce = auth.make_nonce(t0);
  gint64 later = t0 + 301 * G_USEC_PER_SEC;
  // The limit is inclusive: a nonce is still good when exactly 300 seconds old and stale at 301.
  EXPECT_EQ(ask(auth, a.header(), t0 + 300 * G_USEC_PER_SEC).verdict, Verdict::accepted);
  // Count 1 was used up by the accepted request, so a new one leaves age as the only thing wrong
  // with the next answer.
  a.nc = "00000002";
  EXPECT_EQ(ask(auth, a.header(), later).verdict, Verdict::stale_nonce);
  EXPECT_TRUE(digest::is_stale(Verdict::stale_nonce));
  a.password = "guess";
  // The password is judged before the age is reported. A client with a wrong one does not learn
  // that only its nonce was old, and the verdict stays a wrong password.
  EXPECT_EQ(ask(auth, a.header(), later).verdict, Verdict::wrong_password);
}

TEST(HttpDigest, ANonceCountIsUsedOnce) {
  digest::Authenticator auth(settings());
  Answer a;
  a.nonce = auth.make_nonce(t0);
  EXPECT_EQ(ask(auth, a.header()).verdict, Verdict::accepted);
  EXPECT_EQ(ask(auth, a.header()).verdict, Verdict::replayed);
  // Counts may skip. After 1 the next accepted count is 3, which becomes the highest seen, so 2 is
  // then refused although it was never used.
  a.nc = "00000003";
  EXPECT_EQ(ask(auth, a.header()).verdict, Verdict::accepted);
  a.nc = "00000002"; // below the highest seen
  EXPECT_EQ(ask(auth, a.header()).verdict, Verdict::replayed);
  // Another user may use the same nonce: the counts are each user's own.
  Answer v = a;
  // The copy keeps admin's nonce, on which admin has already reached 3. The viewer starts at 1 on
  // it and must still pass.
  v.user = "viewer", v.password = "v1ew", v.nc = "00000001";
  EXPECT_EQ(ask(auth, v.header()).verdict, Verdict::accepted);
  // A replay is not a wrong password: it costs the address nothing, and is
  // answered with a fresh nonce (stale=true) for a client that sent its
  // requests out of order.
  EXPECT_FALSE(digest::is_failure(Verdict::replayed));
  EXPECT_TRUE(digest::is_stale(Verdict::replayed));
}

TEST(HttpDigest, EachUsersNoncesAreBoundedAndOneUsersFloodLeavesAnothersAlone) {
  digest::Settings s = settings();
  // A small bound lets a short loop overflow it: admin uses 21 nonces in this test, one before the
  // loop and 20 in it, and 4 remain.
  s.nonces_per_user = 4;
  digest::Authenticator auth(s);
  Answer viewer;
  viewer.user = "viewer", viewer.password = "v1ew";
  viewer.nonce = auth.make_nonce(t0);
  Answer first;
  first.nonce = auth.make_nonce(t0);
  EXPECT_EQ(ask(auth, first.header(), t0).verdict, Verdict::accepted);
  for (int i = 1; i <= 20; i++) {
    Answer a;
    // Time moves on by a second with each nonce, so they differ in age and the first one is
    // clearly the oldest.
    a.nonce = auth.make_nonce(t0 + i * G_USEC_PER_SEC);
    EXPECT_EQ(ask(auth, a.header(), t0 + i * G_USEC_PER_SEC).verdict, Verdict::accepted);
  }
  EXPECT_EQ(auth.nonces_of("admin"), 4u);
  // admin's first nonce was forgotten: its count can no longer be checked,
  // so it is stale rather than open to a replay.
  first.nc = "00000002";
  // At 21 seconds the nonce is far from its 300 second limit, so stale here can only come from its
  // having been dropped.
  EXPECT_EQ(ask(auth, first.header(), t0 + 21 * G_USEC_PER_SEC).verdict, Verdict::stale_nonce);
  // The viewer's nonce, older than all of admin's, is untouched.
  EXPECT_EQ(ask(auth, viewer.header(), t0 + 21 * G_USEC_PER_SEC).verdict, Verdict::accepted);
  // A user that is gone takes its nonces with it.
  users::Set without_admin({{"viewer", "v1ew", L::user}});
  viewer.nc = "00000002";
  EXPECT_EQ(ask(auth, viewer.header(), t0 + 22 * G_USEC_PER_SEC, "192.0.2.1", without_admin).verdict, Verdict::accepted);
  // The check above was given a set without admin, and that is what cleared admin's entries; no
  // separate call is needed when the users change.
  EXPECT_EQ(auth.nonces_of("admin"), 0u);
}

TEST(HttpDigest, FailuresSlowTheirAddressDownAndNoOneElse) {
  digest::Settings s = settings();
  // Five failures may come at once, and after that one more try comes back every two seconds.
  s.failure_burst = 5;
  s.failure_refill_s = 2;
  digest::Authenticator auth(s);
  Answer wrong;
  wrong.nonce = auth.make_nonce(t0);
  wrong.password = "guess";
  // The same header is sent each time and still gives wrong_password, not replayed: a failed
  // answer does not use up its nonce count.
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(ask(auth, wrong.header(), t0, "192.0.2.66").verdict, Verdict::wrong_password);
  digest::Outcome out = ask(auth, wrong.header(), t0, "192.0.2.66");
  EXPECT_EQ(out.verdict, Verdict::throttled);
  // The burst is spent at t0 and the clock has not moved, so the wait is the full two seconds
  // until one try has come back.
  EXPECT_EQ(out.retry_after_s, 2u);
  // The right password from that address waits too; from another it passes,
  // for the same user.
  Answer right;
  right.nonce = auth.make_nonce(t0);
  EXPECT_EQ(ask(auth, right.header(), t0, "192.0.2.66").verdict, Verdict::throttled);
  // This is the same header, with the same nonce count, that was throttled just before. It passes
  // because a throttled request is turned away without using its count.
  EXPECT_EQ(ask(auth, right.header(), t0, "192.0.2.7").verdict, Verdict::accepted);
  // A request without credentials is no failure and is never throttled
  // here (it gets its challenge).
  EXPECT_EQ(auth.check({"POST", target, nullptr, "192.0.2.66"}, the_users(), t0).verdict, Verdict::no_credentials);
  // Two seconds later one more try is allowed.
  right.nc = "00000002";
  EXPECT_EQ(ask(auth, right.header(), t0 + 2 * G_USEC_PER_SEC, "192.0.2.66").verdict, Verdict::accepted);
}

TEST(Throttle, RemembersABoundedNumberOfAddresses) {
  // With a burst of two, the two failures in each round are just enough to make the address wait.
  // The last argument is the largest number of addresses kept.
  digest::Throttle throttle(2, 1.0, 16);
  for (int i = 0; i < 1000; i++) {
    // The text is only a key, so it does not matter that numbers above 255 give no real address.
    std::string address = "198.51.100." + std::to_string(i);
    throttle.failed(address, t0 + i);
    throttle.failed(address, t0 + i);
    // The address that has just failed must be remembered even when the table is full, so room has
    // to be made by dropping another one.
    EXPECT_GT(throttle.wait_s(address, t0 + i), 0u);
  }
  EXPECT_LE(throttle.size(), 16u);
  // Once its bucket has filled again the address may try at once.
  EXPECT_EQ(throttle.wait_s("198.51.100.999", t0 + 10 * G_USEC_PER_SEC), 0u);
}

TEST(Throttle, GuessesAtOneUserFromManyAddressesCostEachAddressABurst) {
  // 2 failures at once per address, 3 x 2 for one user name.
  digest::Throttle throttle(2, 1.0, 64, 3);
  for (int i = 0; i < 6; i++)
    throttle.failed("198.51.100." + std::to_string(i), t0, "admin");
  // The user's budget is spent: the next address's first failure at it
  // makes that address wait a whole burst...
  throttle.failed("198.51.100.6", t0, "admin");
  EXPECT_EQ(throttle.wait_s("198.51.100.6", t0), 2u);
  // ...while one failure at another user costs its address one try only,
  // and an address without failures may always try.
  throttle.failed("198.51.100.7", t0, "viewer");
  EXPECT_EQ(throttle.wait_s("198.51.100.7", t0), 0u);
  EXPECT_EQ(throttle.wait_s("198.51.100.8", t0), 0u);
  // Failures without a user name count against the address alone.
  throttle.failed("198.51.100.8", t0);
  EXPECT_EQ(throttle.wait_s("198.51.100.8", t0), 0u);
}

// Both schemes in one request: HTTP first; the token only once HTTP passed;
// with both, the lower level of the two.
TEST(HttpDigest, ARequestWithBothSchemes) {
  using digest::decision;
  // The level defaults to anonymous, which is what a refused request carries; only the accepted
  // rows pass one.
  auto outcome = [](Verdict v, L level = L::anonymous) {
    digest::Outcome o;
    o.verdict = v;
    o.level = level;
    return o;
  };
  struct Case {
    const char *what;
    digest::Outcome http;
    // Says whether the request has a token at all. A token that is present with level anonymous is
    // one that failed, and it spoils even a right digest answer.
    bool token;
    L token_level;
    decision what_then;
    L level;
  } cases[] = {
      {"nothing", outcome(Verdict::no_credentials), false, L::anonymous, decision::anonymous, L::anonymous},
      {"token alone", outcome(Verdict::no_credentials), true, L::operator_, decision::authenticated, L::operator_},
      {"bad token alone", outcome(Verdict::no_credentials), true, L::anonymous, decision::not_authorized, L::anonymous},
      {"digest alone", outcome(Verdict::accepted, L::user), false, L::anonymous, decision::authenticated, L::user},
      {"both, the lower wins", outcome(Verdict::accepted, L::administrator), true, L::user, decision::authenticated,
       L::user},
      {"both, the lower wins again", outcome(Verdict::accepted, L::user), true, L::administrator,
       decision::authenticated, L::user},
      {"digest right, token wrong", outcome(Verdict::accepted, L::administrator), true, L::anonymous,
       decision::not_authorized, L::anonymous},
      {"digest wrong, token right", outcome(Verdict::wrong_password), true, L::administrator, decision::challenge,
       L::anonymous},
      {"digest stale, token right", outcome(Verdict::stale_nonce), true, L::administrator, decision::challenge,
       L::anonymous},
      {"throttled", outcome(Verdict::throttled), true, L::administrator, decision::throttled, L::anonymous},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // combine() works on the finished results alone, so the table needs no authenticator, users or
    // clock.
    digest::Combined got = digest::combine(c.http, c.token, c.token_level);
    EXPECT_EQ(got.what, c.what_then);
    EXPECT_EQ(got.level, c.level);
  }
}

// The realm is written between quotes in the challenge. A quote or backslash would need escaping
// there, and a line break would end the header field, so such realms are refused, as is an empty
// one.
TEST(HttpDigest, RealmsThatNeedNoEscaping) {
  EXPECT_TRUE(digest::valid_realm("kiv-camera ACCC8E012345"));
  EXPECT_FALSE(digest::valid_realm(""));
  EXPECT_FALSE(digest::valid_realm("a\"b"));
  EXPECT_FALSE(digest::valid_realm("a\\b"));
  EXPECT_FALSE(digest::valid_realm("a\r\nb"));
}

} // namespace
