/* SPDX-License-Identifier: LGPL-2.1-or-later */
// HTTP Digest authentication (RFC 7616, with RFC 2617's MD5 for older
// clients): the challenges of a 401 answer and the check of an
// Authorization header against the users.
//
// Nonces need no table until they are used: each is its issue time and 64
// random bits, signed with a key of this process (HMAC-SHA-256), so a nonce
// that the daemon did not issue, or issued longer ago than the lifetime, is
// known as such at once (the latter answered stale=true). Nonces that have
// verified are remembered per user with the highest nonce count seen, so
// that a request cannot be replayed; each user's table has a fixed size
// (when it is full the oldest nonce goes and every nonce of that user
// issued no later than it counts as stale from then on), so one user's
// traffic never affects another's.
//
// Failures cost the address they come from (through the daemon's one
// failure throttle, shared with the UsernameToken check): an address whose
// budget is spent is refused (429) before any digest is computed. Only that
// address waits; no user is ever locked out, and a correct password from
// elsewhere is served.
#pragma once

#include <glib.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/mutex.h"
#include "security/published.h"
#include "security/user_store.h"

namespace kivd::digest {

enum class algorithm : unsigned char { md5, sha256 };
// "MD5", "SHA-256" as the headers and HashingAlgorithms write them.
const char *to_string(algorithm a);
// Parses an algorithm's name, case-insensitively; false for others.
bool parse_algorithm(std::string_view name, algorithm &out);

// The parameters of a Digest Authorization header; empty where absent.
struct Credentials {
  std::string username, realm, nonce, uri, response, qop, nc, cnonce, algorithm, opaque;
  bool has_algorithm = false, has_opaque = false, has_qop = false;
};

enum class parse_result { ok, not_digest, malformed };
// Parses the value of an Authorization header: "Digest" and its
// comma-separated parameters (tokens or quoted strings). not_digest for
// another scheme (or none); malformed for a Digest header that breaks the
// syntax or repeats a parameter.
parse_result parse_authorization(std::string_view value, Credentials &out);

enum class Verdict {
  accepted,
  no_credentials, // no Authorization header, or one of another scheme
  malformed,      // a Digest header that cannot be read, or lacks a parameter
  wrong_realm,
  unsupported_algorithm, // not one of those offered now
  missing_qop,           // no qop=auth (RFC 2069's form: no nonce count, so no replay check)
  uri_mismatch,          // uri is not the request's target
  bad_opaque,
  bad_nonce, // not a nonce of this daemon
  unknown_user,
  wrong_password,
  stale_nonce, // right password, nonce past its lifetime (answered stale=true)
  replayed,    // nonce count not above the highest seen for the nonce
  throttled,   // too many failures from this address lately (429)
};
const char *to_string(Verdict v);
// Whether a verdict counts against the address it came from.
bool is_failure(Verdict v);
// Whether a 401 for this verdict says stale=true (the credentials were
// right, the nonce is not usable any more).
bool is_stale(Verdict v);

// A request as HTTP Digest sees it.
struct Request {
  std::string_view method;   // "POST"
  std::string_view target;   // the request line's target, as sent
  const char *authorization; // the Authorization header's value; NULL when absent
  std::string_view address;  // the client's address (what throttling counts)
};

struct Outcome {
  Verdict verdict = Verdict::no_credentials;
  std::string user;                                         // when accepted
  policy::user_level level = policy::user_level::anonymous; // when accepted
  unsigned retry_after_s = 0;                               // when throttled
};

// Password failures, whatever the credential (HTTP Digest, UsernameToken):
// a token bucket per address, burst failures at once and then one every
// refill_s seconds; at most max_addresses remembered (when full, the
// address idle the longest is forgotten first). Only an address is ever
// refused. Each user name that failures name has a bucket too, user_burst
// times as large: once a user's is spent (guesses at it from many
// addresses), each further failure for that user makes the address it came
// from wait burst * refill_s seconds, so that every address guessing at
// that user gets one try in that time, while a right password from an
// address without failures still passes at once.
class Throttle {
public:
  Throttle(unsigned burst = 10, double refill_s = 1.0, size_t max_addresses = 4096, unsigned user_burst = 10);
  // 0 when address may try now; else the seconds it must wait.
  unsigned wait_s(std::string_view address, gint64 now_us);
  // A failure from address (for the user named, when one was).
  void failed(std::string_view address, gint64 now_us, std::string_view user = {});
  size_t size() const;

private:
  struct Bucket {
    double tokens;
    gint64 updated_us;
  };
  using Buckets = std::unordered_map<std::string, Bucket>;
  void refill(Bucket &b, double burst, gint64 now_us) const;
  // The bucket of key, made full when new (forgetting the one idle the
  // longest when the table is full).
  Bucket &bucket(Buckets &table, std::string_view key, double burst, gint64 now_us) KIVD_REQUIRES(mutex_);
  unsigned burst_;
  double user_burst_;
  double refill_us_;
  size_t max_addresses_;
  mutable core::Mutex mutex_;
  Buckets buckets_ KIVD_GUARDED_BY(mutex_);
  Buckets users_ KIVD_GUARDED_BY(mutex_);
};

struct Settings {
  std::string realm; // fixed per device
  std::vector<algorithm> algorithms = {algorithm::sha256, algorithm::md5};
  gint64 nonce_lifetime_s = 300;
  size_t nonces_per_user = 256;
  unsigned failure_burst = 10;
  double failure_refill_s = 1.0;
  size_t max_addresses = 4096;
  // The failure throttle to count in, shared with the other credentials;
  // nullptr: one of the authenticator's own, of the sizes above.
  Throttle *throttle = nullptr;
};

// The request-digest of RFC 7616 (qop=auth): H(H(A1):nonce:nc:cnonce:qop:H(A2))
// with A1 = username:realm:password and A2 = method:uri, in lower-case hex.
std::string response(algorithm a, std::string_view username, std::string_view realm, std::string_view password,
                     std::string_view method, std::string_view uri, std::string_view nonce, std::string_view nc,
                     std::string_view cnonce, std::string_view qop);

// A realm must be a non-empty quoted-string without quotes, backslashes or
// control characters, so that it needs no escaping.
bool valid_realm(std::string_view realm);

class Authenticator {
public:
  // settings.realm must be valid_realm; settings.algorithms not empty.
  explicit Authenticator(const Settings &settings);

  // The WWW-Authenticate values of a 401: one challenge per algorithm, in
  // the order of preference, with a fresh nonce; stale=true when asked.
  std::vector<std::string> challenges(bool stale, gint64 now_us) const;

  // Checks the request's Authorization against users at now_us
  // (g_get_monotonic_time). Failures are counted against the address.
  Outcome check(const Request &request, const users::Set &users, gint64 now_us);

  // 0 when address may present Digest credentials now; else the seconds
  // it must wait (what check() would answer with throttled).
  unsigned wait_s(std::string_view address, gint64 now_us) { return throttle_->wait_s(address, now_us); }

  // The algorithms offered from now on, in order of preference
  // (SetHashingAlgorithm); false (nothing changed) when empty.
  bool set_algorithms(const std::vector<algorithm> &algorithms);
  std::vector<algorithm> algorithms() const;
  const std::string &realm() const { return realm_; }

  // Nonces remembered for user, for tests.
  size_t nonces_of(const std::string &user) const;
  // The nonce part of a challenge made now (for tests that age it).
  std::string make_nonce(gint64 now_us) const;

private:
  struct NonceState {
    gint64 issued_s;
    guint32 highest_nc;
  };
  struct UserNonces {
    std::unordered_map<std::string, NonceState> nonces;
    gint64 horizon_s = G_MININT64; // nonces issued at or before it count as stale
  };
  bool open_nonce(std::string_view nonce, gint64 &issued_s) const;
  // Records nc for the user's nonce: accepted, replayed (nc not above the
  // highest seen), or stale_nonce when the user's table no longer vouches
  // for a nonce issued that early.
  Verdict record(const std::string &user, const std::string &nonce, gint64 issued_s, guint32 nc, gint64 now_s,
                 const users::Set &users);

  std::string realm_;
  gint64 lifetime_s_;
  size_t nonces_per_user_;
  std::array<guint8, 32> key_;
  std::string opaque_;
  std::string decoy_password_;
  security::Published<std::vector<algorithm>> algorithms_;
  std::unique_ptr<Throttle> own_throttle_;
  Throttle *throttle_;
  mutable core::Mutex nonces_mutex_;
  std::map<std::string, UserNonces> nonces_ KIVD_GUARDED_BY(nonces_mutex_);
};

// The daemon's authenticator, for the capabilities it announces: set while
// the server runs with HTTP Digest on, NULL otherwise.
Authenticator *device_authenticator();
void set_device_authenticator(Authenticator *a);

// How a request that may carry both HTTP Digest and a UsernameToken is
// decided (ONVIF core document, authentication over HTTP): the HTTP
// credentials are checked first; only when they pass is the token checked
// as well, and a request with both is allowed the lower of the two users'
// levels.
enum class decision {
  anonymous,      // no credentials at all: the operation's class decides (401 if it needs any)
  authenticated,  // level holds the level to authorize with
  challenge,      // 401 with the Digest challenges (stale as is_stale says)
  throttled,      // 429
  not_authorized, // the token was refused: the NotAuthorized fault
};
struct Combined {
  decision what;
  policy::user_level level = policy::user_level::anonymous;
};
// http: the Digest outcome; token_presented and token_level: whether a
// UsernameToken came and, if it verified, its user's level (anonymous when
// it was refused).
Combined combine(const Outcome &http, bool token_presented, policy::user_level token_level);

} // namespace kivd::digest
