// SPDX-License-Identifier: LGPL-2.1-or-later
#include "security/http_digest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/random.h>

#include "security/constant_time.h"

namespace kivd::digest {
namespace {

// A nonce: issue time (seconds, 8 bytes, big-endian), 8 random bytes and
// the first 16 bytes of their HMAC-SHA-256, in lower-case hex.
constexpr size_t nonce_time_bytes = 8, nonce_random_bytes = 8, nonce_mac_bytes = 16;
// 8 + 8 + 16 = 32 bytes, so a nonce is 64 hex digits; open_nonce refuses any other length.
constexpr size_t nonce_bytes = nonce_time_bytes + nonce_random_bytes + nonce_mac_bytes;
// Longest Authorization value read; real ones are a few hundred bytes.
constexpr size_t max_header = 4096;
// Bytes of a user name the failure throttle keys on (a user's name has at
// most 32 characters of up to 4 bytes).
constexpr size_t max_user_key = 256;

// getrandom may return fewer bytes than asked or be interrupted by a signal, so it is repeated
// until out is full. Any other failure ends the process through g_error, so no caller ever goes on
// with a partly filled key or nonce.
void random_bytes(guint8 *out, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      g_error("getrandom: %s", g_strerror(errno));
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
}

std::string hex(const guint8 *p, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; i++) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Accepts exactly 2 * n digits of either case. On failure out may already be partly written, so
// callers must not use it then.
bool unhex(std::string_view text, guint8 *out, size_t n) {
  if (text.size() != 2 * n)
    return false;
  for (size_t i = 0; i < n; i++) {
    int hi = g_ascii_xdigit_value(text[2 * i]), lo = g_ascii_xdigit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out[i] = static_cast<guint8>(hi << 4 | lo);
  }
  return true;
}

// Only the first 16 of the 32 HMAC bytes are kept. The full buffer is still needed, as
// g_hmac_get_digest wants room for the whole digest.
void mac(const std::array<guint8, 32> &key, const guint8 *data, size_t n, guint8 out[nonce_mac_bytes]) {
  g_autoptr(GHmac) h = g_hmac_new(G_CHECKSUM_SHA256, key.data(), key.size());
  g_hmac_update(h, data, static_cast<gssize>(n));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_hmac_get_digest(h, digest, &len);
  memcpy(out, digest, nonce_mac_bytes);
}

// The result is lower-case hex, 64 digits for SHA-256 and 32 for MD5; check lower-cases the
// client's response to match it.
std::string hash(algorithm a, std::string_view text) {
  g_autofree gchar *h = g_compute_checksum_for_data(a == algorithm::sha256 ? G_CHECKSUM_SHA256 : G_CHECKSUM_MD5,
                                                    reinterpret_cast<const guchar *>(text.data()), text.size());
  return h;
}

// NUL is excluded first because strchr would find the string's own terminator and count it as a
// match.
bool is_tchar(char c) { return g_ascii_isalnum(c) || (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr); }

void skip_ows(std::string_view &s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
}

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

const char *to_string(algorithm a) { return a == algorithm::sha256 ? "SHA-256" : "MD5"; }

// Leaves out untouched when the name is unknown.
bool parse_algorithm(std::string_view name, algorithm &out) {
  if (equal_nocase(name, "MD5"))
    out = algorithm::md5;
  else if (equal_nocase(name, "SHA-256"))
    out = algorithm::sha256;
  else
    return false;
  return true;
}

// Reads the scheme, then a comma-separated list of name=value pairs, consuming s from the front.
// Another scheme gives not_digest, which callers treat as no Digest credentials at all; once the
// scheme is Digest, any syntax error is malformed. Only syntax is judged here: missing parameters
// are left for check to refuse, and out may be partly filled when the result is not ok.
parse_result parse_authorization(std::string_view s, Credentials &out) {
  out = Credentials();
  skip_ows(s);
  size_t scheme = 0;
  while (scheme < s.size() && is_tchar(s[scheme]))
    scheme++;
  if (!equal_nocase(s.substr(0, scheme), "Digest"))
    return parse_result::not_digest;
  s.remove_prefix(scheme);
  if (s.size() > max_header || s.empty() || (s.front() != ' ' && s.front() != '\t'))
    return parse_result::malformed;
  struct Field {
    const char *name;
    std::string Credentials::*value;
    bool Credentials::*present;
  };
  // A field's index here is also its bit in seen. The flag pointer is set for parameters where
  // check must tell absent from empty.
  static const Field fields[] = {
      {"username", &Credentials::username, nullptr},
      {"realm", &Credentials::realm, nullptr},
      {"nonce", &Credentials::nonce, nullptr},
      {"uri", &Credentials::uri, nullptr},
      {"response", &Credentials::response, nullptr},
      {"qop", &Credentials::qop, &Credentials::has_qop},
      {"nc", &Credentials::nc, nullptr},
      {"cnonce", &Credentials::cnonce, nullptr},
      {"algorithm", &Credentials::algorithm, &Credentials::has_algorithm},
      {"opaque", &Credentials::opaque, &Credentials::has_opaque},
  };
  unsigned seen = 0;
  bool first = true;
  for (;;) {
    skip_ows(s);
    if (!first) {
      if (s.empty())
        break;
      if (s.front() != ',')
        return parse_result::malformed;
      // Empty list elements are allowed (RFC 9110's #rule).
      while (!s.empty() && (s.front() == ',' || s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
      // A trailing comma ends the list without error.
      if (s.empty())
        break;
    }
    first = false;
    size_t n = 0;
    while (n < s.size() && is_tchar(s[n]))
      n++;
    // A value without any parameter ends here, as does "Digest ,", which the header parser in
    // http_auth.cpp stores when a request has two Authorization fields: the comma is no name
    // character, so n stays 0.
    if (n == 0)
      return parse_result::malformed;
    std::string_view name = s.substr(0, n);
    s.remove_prefix(n);
    skip_ows(s);
    if (s.empty() || s.front() != '=')
      return parse_result::malformed;
    s.remove_prefix(1);
    skip_ows(s);
    std::string value;
    if (!s.empty() && s.front() == '"') {
      s.remove_prefix(1);
      bool closed = false;
      while (!s.empty()) {
        char c = s.front();
        s.remove_prefix(1);
        if (c == '"') {
          closed = true;
          break;
        }
        // The character after a backslash is taken literally, so an escaped quote does not close
        // the string. It still passes the control character test below.
        if (c == '\\') {
          if (s.empty())
            return parse_result::malformed;
          c = s.front();
          s.remove_prefix(1);
        }
        // The cast keeps bytes from 0x80 up out of the control range where char is signed, so
        // UTF-8 names pass.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
          return parse_result::malformed;
        value += c;
      }
      if (!closed)
        return parse_result::malformed;
    } else {
      size_t v = 0;
      while (v < s.size() && is_tchar(s[v]))
        v++;
      // An unquoted value cannot be empty, while a quoted "" is accepted here.
      if (v == 0)
        return parse_result::malformed;
      value.assign(s.substr(0, v));
      s.remove_prefix(v);
    }
    for (size_t i = 0; i < G_N_ELEMENTS(fields); i++) {
      if (!equal_nocase(name, fields[i].name))
        continue;
      // A repeated known parameter is refused, since it would be unclear which value counts: a
      // second nonce (index 2) finds bit 4 already set. Names not in the table match nothing and
      // are ignored, even when repeated.
      if ((seen & (1u << i)) != 0)
        return parse_result::malformed;
      seen |= 1u << i;
      out.*fields[i].value = std::move(value);
      if (fields[i].present != nullptr)
        out.*fields[i].present = true;
      break;
    }
  }
  return parse_result::ok;
}

const char *to_string(Verdict v) {
  switch (v) {
  case Verdict::accepted: return "accepted";
  case Verdict::no_credentials: return "no Digest credentials";
  case Verdict::malformed: return "malformed Digest credentials";
  case Verdict::wrong_realm: return "wrong realm";
  case Verdict::unsupported_algorithm: return "algorithm not offered";
  case Verdict::missing_qop: return "no qop=auth";
  case Verdict::uri_mismatch: return "uri is not the request's target";
  case Verdict::bad_opaque: return "wrong opaque";
  case Verdict::bad_nonce: return "nonce not issued by this device";
  case Verdict::unknown_user: return "unknown user";
  case Verdict::wrong_password: return "wrong Digest response";
  case Verdict::stale_nonce: return "nonce expired";
  case Verdict::replayed: return "nonce count already used";
  case Verdict::throttled: return "too many failures from this address";
  }
  return "?";
}

// A nonce or opaque that is not this process's (a daemon's before a
// restart, or made up) is refused before the password is looked at: it
// tells nothing about the password, and costs nothing.
bool is_failure(Verdict v) {
  // Listing the exceptions means that a newly added verdict counts as a failure unless it is named
  // here. Stale and replayed are reached only after the right password, and counting throttled
  // would lengthen the wait with every retry.
  return v != Verdict::accepted && v != Verdict::no_credentials && v != Verdict::stale_nonce &&
         v != Verdict::replayed && v != Verdict::throttled && v != Verdict::bad_nonce && v != Verdict::bad_opaque;
}

// A replayed count is also reported as stale, because a fresh nonce cures both and the password
// was right.
bool is_stale(Verdict v) { return v == Verdict::stale_nonce || v == Verdict::replayed; }

// A user's allowance is a multiple of an address's: burst 5 and user_burst 4 give 20 tokens. It is
// computed from burst_, which must therefore be declared before user_burst_. The lower bounds of 1
// keep a zero setting from blocking everyone or leaving the table no room.
Throttle::Throttle(unsigned burst, double refill_s, size_t max_addresses, unsigned user_burst)
    : burst_(std::max(1u, burst)), user_burst_(static_cast<double>(burst_) * std::max(1u, user_burst)),
      refill_us_(refill_s * G_USEC_PER_SEC), max_addresses_(std::max<size_t>(1, max_addresses)) {}

// Tokens come back continuously, one per refill_us_ and at most burst: with a 10 s refill, 5 s add
// 0.5. A time not later than the last update changes nothing, so callers with slightly older times
// cannot take tokens away.
void Throttle::refill(Bucket &b, double burst, gint64 now_us) const {
  if (now_us > b.updated_us) {
    b.tokens = std::min(burst, b.tokens + static_cast<double>(now_us - b.updated_us) / refill_us_);
    b.updated_us = now_us;
  }
}

// Finds or creates the key's bucket, refilled to now_us; a new one starts full. The caller must
// hold mutex_ for as long as it uses the returned reference. Since keys come from clients, a full
// table gives up entries before it takes another, which bounds its memory.
Throttle::Bucket &Throttle::bucket(Buckets &table, std::string_view key, double burst, gint64 now_us) {
  auto it = table.find(std::string(key));
  if (it == table.end()) {
    if (table.size() >= max_addresses_) {
      // Keys whose bucket is full again have nothing left to remember.
      for (auto i = table.begin(); i != table.end();) {
        refill(i->second, burst, now_us);
        i = i->second.tokens >= burst ? table.erase(i) : std::next(i);
      }
      if (table.size() >= max_addresses_)
        table.erase(std::min_element(table.begin(), table.end(), [](const auto &a, const auto &b) {
          return a.second.updated_us < b.second.updated_us;
        }));
    }
    it = table.emplace(std::string(key), Bucket{burst, now_us}).first;
  }
  refill(it->second, burst, now_us);
  return it->second;
}

// Looks the address up without creating a bucket, so mere requests take no room in the table.
unsigned Throttle::wait_s(std::string_view address, gint64 now_us) {
  core::MutexLock lock(mutex_);
  auto it = buckets_.find(std::string(address));
  if (it == buckets_.end())
    return 0;
  refill(it->second, burst_, now_us);
  if (it->second.tokens >= 1.0)
    return 0;
  // Rounded up, so the answer is never 0 while the address is held back: 0.25 tokens and a 10 s
  // refill leave 7.5 s, reported as 8.
  return static_cast<unsigned>(std::ceil((1.0 - it->second.tokens) * refill_us_ / G_USEC_PER_SEC));
}

// Charges one failure to the address and, when a name was sent, to that user. The user's bucket
// sums failures from all addresses, so guesses at one name spread over many clients still run out.
void Throttle::failed(std::string_view address, gint64 now_us, std::string_view user) {
  core::MutexLock lock(mutex_);
  bool user_spent = false;
  if (!user.empty()) {
    // Names are the client's: a key longer than any user's name would be
    // memory for nothing.
    Bucket &u = bucket(users_, user.substr(0, max_user_key), user_burst_, now_us);
    // Read before this failure's token is taken: with 20 tokens and no refill, the twentieth
    // failure is still ordinary and the twenty-first finds the user spent.
    user_spent = u.tokens < 1.0;
    u.tokens = std::max(0.0, u.tokens - 1.0);
  }
  // With burst 5 and a 10 s refill, a spent user's failure sets the address to 1 - 5 = -4 tokens;
  // it needs 5 more to reach 1, a wait of 50 s. An ordinary failure stops at 0, a wait of 10 s.
  Bucket &a = bucket(buckets_, address, burst_, now_us);
  // A spent user's failure leaves its address a whole burst to wait.
  a.tokens = user_spent ? 1.0 - burst_ : std::max(0.0, a.tokens - 1.0);
}

size_t Throttle::size() const {
  core::MutexLock lock(mutex_);
  return buckets_.size();
}

// Computes the digest the client should have sent. The nc, cnonce, qop and uri must be passed
// exactly as received, since their text is hashed: a count of "0000000A" and one of "0000000a"
// give different results.
std::string response(algorithm a, std::string_view username, std::string_view realm, std::string_view password,
                     std::string_view method, std::string_view uri, std::string_view nonce, std::string_view nc,
                     std::string_view cnonce, std::string_view qop) {
  std::string a1;
  a1.append(username).append(":").append(realm).append(":").append(password);
  std::string ha1 = hash(a, a1);
  memset(a1.data(), 0, a1.size());
  std::string a2;
  a2.append(method).append(":").append(uri);
  std::string text = ha1;
  text.append(":").append(nonce).append(":").append(nc).append(":").append(cnonce).append(":").append(qop);
  text.append(":").append(hash(a, a2));
  return hash(a, text);
}

// The realm is pasted unescaped into a quoted string by challenges, so quotes, backslashes and
// control characters would break the header.
bool valid_realm(std::string_view realm) {
  if (realm.empty() || realm.size() > 256)
    return false;
  for (unsigned char c : realm)
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\')
      return false;
  return g_utf8_validate(realm.data(), static_cast<gssize>(realm.size()), nullptr);
}

// A throttle given in settings is shared and not owned, so it must outlive this object; otherwise
// a private one is made. own_throttle_ must be declared before throttle_, which takes its address.
Authenticator::Authenticator(const Settings &settings)
    : realm_(settings.realm), lifetime_s_(settings.nonce_lifetime_s),
      nonces_per_user_(std::max<size_t>(1, settings.nonces_per_user)),
      algorithms_(std::make_shared<const std::vector<algorithm>>(settings.algorithms)),
      own_throttle_(
          settings.throttle == nullptr
              ? std::make_unique<Throttle>(settings.failure_burst, settings.failure_refill_s, settings.max_addresses)
              : nullptr),
      throttle_(settings.throttle != nullptr ? settings.throttle : own_throttle_.get()) {
  g_return_if_fail(valid_realm(realm_) && !settings.algorithms.empty());
  // The key is drawn anew for each object, so nonces issued by an earlier one no longer open.
  random_bytes(key_.data(), key_.size());
  guint8 opaque[16], decoy[16];
  random_bytes(opaque, sizeof opaque);
  random_bytes(decoy, sizeof decoy);
  opaque_ = hex(opaque, sizeof opaque);
  decoy_password_ = hex(decoy, sizeof decoy);
}

// Duplicates are dropped, keeping the first of each, because every entry becomes a challenge:
// SHA-256, MD5, SHA-256 is published as SHA-256, MD5. An empty list is refused and the old one
// stays. Readers holding the previous list finish with it undisturbed.
bool Authenticator::set_algorithms(const std::vector<algorithm> &algorithms) {
  if (algorithms.empty())
    return false;
  std::vector<algorithm> unique;
  for (algorithm a : algorithms)
    if (std::find(unique.begin(), unique.end(), a) == unique.end())
      unique.push_back(a);
  algorithms_.publish(std::make_shared<const std::vector<algorithm>>(std::move(unique)));
  return true;
}

std::vector<algorithm> Authenticator::algorithms() const { return *algorithms_.get(); }

// The nonce carries its own issue time under a MAC, so nothing is stored until a client has used
// it with the right password.
std::string Authenticator::make_nonce(gint64 now_us) const {
  guint8 raw[nonce_bytes];
  guint64 t = static_cast<guint64>(now_us / G_USEC_PER_SEC);
  for (size_t i = 0; i < nonce_time_bytes; i++)
    raw[i] = static_cast<guint8>(t >> (8 * (nonce_time_bytes - 1 - i)));
  random_bytes(raw + nonce_time_bytes, nonce_random_bytes);
  mac(key_, raw, nonce_time_bytes + nonce_random_bytes, raw + nonce_time_bytes + nonce_random_bytes);
  return hex(raw, sizeof raw);
}

// Proves only that this object issued the nonce; its age and reuse are judged by check and record.
// issued_s is set only on success.
bool Authenticator::open_nonce(std::string_view nonce, gint64 &issued_s) const {
  guint8 raw[nonce_bytes];
  if (!unhex(nonce, raw, sizeof raw))
    return false;
  guint8 expected[nonce_mac_bytes];
  mac(key_, raw, nonce_time_bytes + nonce_random_bytes, expected);
  if (!security::equal_constant_time(
          std::string_view(reinterpret_cast<const char *>(expected), sizeof expected),
          std::string_view(reinterpret_cast<const char *>(raw) + nonce_time_bytes + nonce_random_bytes, nonce_mac_bytes)))
    return false;
  guint64 t = 0;
  for (size_t i = 0; i < nonce_time_bytes; i++)
    t = t << 8 | raw[i];
  issued_s = static_cast<gint64>(t);
  return true;
}

// One nonce serves all the challenges, which follow the order of the configured list.
std::vector<std::string> Authenticator::challenges(bool stale, gint64 now_us) const {
  std::string nonce = make_nonce(now_us);
  std::vector<std::string> out;
  for (algorithm a : *algorithms_.get()) {
    std::string c = "Digest realm=\"" + realm_ + "\", qop=\"auth\", algorithm=" + to_string(a) + ", nonce=\"" + nonce +
                    "\", opaque=\"" + opaque_ + "\"";
    if (stale)
      c += ", stale=true";
    out.push_back(std::move(c));
  }
  return out;
}

Verdict Authenticator::record(const std::string &user, const std::string &nonce, gint64 issued_s, guint32 nc,
                              gint64 now_s, const users::Set &users) {
  core::MutexLock lock(nonces_mutex_);
  // The tables of users that are gone go with them.
  if (nonces_.size() > users.size())
    for (auto it = nonces_.begin(); it != nonces_.end();)
      it = users.find(it->first) == nullptr ? nonces_.erase(it) : std::next(it);
  // Reached only after a correct response, so entries are made for real users and not for invented
  // names.
  UserNonces &mine = nonces_[user];
  // The horizon is the issue time of the newest nonce pushed out of this user's table. Whatever is
  // that old or older may have been used and forgotten, so it is refused, even if it is still in
  // the table.
  if (issued_s <= mine.horizon_s)
    return Verdict::stale_nonce;
  auto it = mine.nonces.find(nonce);
  if (it != mine.nonces.end()) {
    // Counts must rise: after 5, a 7 is accepted, and a later 6 is refused although it was never
    // used.
    if (nc <= it->second.highest_nc)
      return Verdict::replayed;
    it->second.highest_nc = nc;
    return Verdict::accepted;
  }
  // Expired nonces can be forgotten freely, since check refuses them before calling record.
  if (mine.nonces.size() >= nonces_per_user_) {
    for (auto i = mine.nonces.begin(); i != mine.nonces.end();)
      i = now_s - i->second.issued_s > lifetime_s_ ? mine.nonces.erase(i) : std::next(i);
    if (mine.nonces.size() >= nonces_per_user_) {
      gint64 oldest_s = G_MAXINT64;
      std::string oldest;
      for (const auto &[key, state] : mine.nonces)
        if (state.issued_s < oldest_s) {
          oldest_s = state.issued_s;
          oldest = key;
        }
      // With room for two nonces, issued at 100 and 105, one from 110 pushes out the first and
      // sets the horizon to 100, so the forgotten nonce cannot start again with a low count. A
      // newcomer from 98 is itself refused.
      mine.horizon_s = std::max(mine.horizon_s, oldest_s);
      mine.nonces.erase(oldest);
      if (issued_s <= mine.horizon_s)
        return Verdict::stale_nonce;
    }
  }
  mine.nonces.emplace(nonce, NonceState{issued_s, nc});
  return Verdict::accepted;
}

size_t Authenticator::nonces_of(const std::string &user) const {
  core::MutexLock lock(nonces_mutex_);
  auto it = nonces_.find(user);
  return it != nonces_.end() ? it->second.nonces.size() : 0;
}

Outcome Authenticator::check(const Request &request, const users::Set &users, gint64 now_us) {
  Outcome out;
  Credentials c;
  // No header, like another scheme below, returns the default Outcome before the throttle is
  // asked, so such requests are not held back here.
  if (request.authorization == nullptr)
    return out;
  parse_result parsed = parse_authorization(request.authorization, c);
  if (parsed == parse_result::not_digest)
    return out;
  if (unsigned wait = throttle_->wait_s(request.address, now_us)) {
    out.verdict = Verdict::throttled;
    out.retry_after_s = wait;
    return out;
  }
  // The tests run from cheap to costly, and the first that fails decides. Age and count come after
  // the password, so only a client that knows it learns that its nonce is stale, and only such a
  // client can use up a count.
  auto verdict = [&]() -> Verdict {
    if (parsed != parse_result::ok || c.username.empty() || c.nonce.empty() || c.uri.empty() || c.response.empty())
      return Verdict::malformed;
    if (c.realm != realm_)
      return Verdict::wrong_realm;
    algorithm alg = algorithm::md5; // RFC 2617: MD5 when the parameter is absent
    // Holding this one list keeps both iterators valid if set_algorithms publishes another
    // meanwhile.
    std::shared_ptr<const std::vector<algorithm>> offered = algorithms_.get();
    if ((c.has_algorithm && !parse_algorithm(c.algorithm, alg)) ||
        std::find(offered->begin(), offered->end(), alg) == offered->end())
      return Verdict::unsupported_algorithm;
    if (!c.has_qop || !equal_nocase(c.qop, "auth"))
      return Verdict::missing_qop;
    // Four bytes means exactly eight hex digits, so "1" is malformed and "00000001" is 1.
    guint8 nc_raw[4];
    if (c.cnonce.empty() || !unhex(c.nc, nc_raw, sizeof nc_raw))
      return Verdict::malformed;
    guint32 nc = static_cast<guint32>(nc_raw[0]) << 24 | static_cast<guint32>(nc_raw[1]) << 16 |
                 static_cast<guint32>(nc_raw[2]) << 8 | nc_raw[3];
    if (nc == 0)
      return Verdict::malformed;
    // The uri names what the credentials were made for: the request's own
    // target, exactly as sent, so that they cannot be moved to another.
    if (c.uri != request.target)
      return Verdict::uri_mismatch;
    if (c.has_opaque && !security::equal_constant_time(c.opaque, opaque_))
      return Verdict::bad_opaque;
    gint64 issued_s = 0;
    if (!open_nonce(c.nonce, issued_s))
      return Verdict::bad_nonce;

    // An unknown user costs the same digests as a known one, so that the
    // time of a refusal does not tell which names exist.
    const users::User *u = users.find(c.username);
    // The qop is hashed in the client's own spelling, as the test above ignores case.
    std::string expected = response(alg, c.username, realm_, u != nullptr ? u->password : decoy_password_,
                                    request.method, c.uri, c.nonce, c.nc, c.cnonce, c.qop);
    g_autofree gchar *given = g_ascii_strdown(c.response.data(), static_cast<gssize>(c.response.size()));
    bool matches = security::equal_constant_time(expected, given);
    if (u == nullptr)
      return Verdict::unknown_user;
    if (!matches)
      return Verdict::wrong_password;
    gint64 now_s = now_us / G_USEC_PER_SEC;
    // With a lifetime of 300 s, a nonce issued at 1000 is good at 1300 and stale at 1301. One
    // dated in the future is stale too.
    if (issued_s > now_s || now_s - issued_s > lifetime_s_)
      return Verdict::stale_nonce;
    Verdict v = record(c.username, c.nonce, issued_s, nc, now_s, users);
    if (v == Verdict::accepted) {
      out.user = u->name;
      out.level = u->level;
    }
    return v;
  };
  out.verdict = verdict();
  // Malformed credentials may lack a user name; the failure then counts against the address alone.
  if (is_failure(out.verdict))
    throttle_->failed(request.address, now_us, c.username);
  return out;
}

namespace {
// Only the pointer is atomic. The object is not owned here, so it must outlive every caller that
// has loaded it.
std::atomic<Authenticator *> the_authenticator{nullptr};
} // namespace

Authenticator *device_authenticator() { return the_authenticator.load(); }
void set_device_authenticator(Authenticator *a) { the_authenticator.store(a); }

// A token can narrow what Digest granted but never replace it: refused Digest credentials lead to
// a challenge whatever the token says. A token level of anonymous stands for a token that was
// presented and not accepted. When both pass, an operator's Digest (1) with a user's token (2)
// gives max(1, 2), the user level.
Combined combine(const Outcome &http, bool token_presented, policy::user_level token_level) {
  switch (http.verdict) {
  case Verdict::no_credentials:
    if (!token_presented)
      return {decision::anonymous};
    if (token_level == policy::user_level::anonymous)
      return {decision::not_authorized};
    return {decision::authenticated, token_level};
  case Verdict::throttled: return {decision::throttled};
  case Verdict::accepted:
    if (!token_presented)
      return {decision::authenticated, http.level};
    if (token_level == policy::user_level::anonymous)
      return {decision::not_authorized};
    // Levels run from the most trusted up: the larger is the lower.
    return {decision::authenticated, std::max(http.level, token_level)};
  default: return {decision::challenge};
  }
}

} // namespace kivd::digest
