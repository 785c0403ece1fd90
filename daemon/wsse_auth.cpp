/*
 * Decides whether a UsernameToken proves knowledge of a user's password, and reports the first
 * check that fails as a Verdict. Verifier::check looks up the user, requires the digest type,
 * decodes the nonce, bounds the creation time, and then recomputes the digest to compare it with
 * the one sent. Only after that does it touch the nonce cache, the one state that changes between
 * calls and the only part under the mutex.
 */
#include "wsse_auth.h"

#include <cstring>

namespace wsse {
namespace {

constexpr const char password_digest_type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char base64_encoding[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// Longest nonce accepted, decoded.
constexpr size_t max_nonce_bytes = 128;

// Null and all-blank input both give an empty string, so callers need no null check of their own.
// For " ab\n", b is 1 and e is 2, which keeps two characters.
std::string trimmed(const char *s) {
  std::string out = s != nullptr ? s : "";
  size_t b = out.find_first_not_of(" \t\r\n");
  size_t e = out.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// Comparison whose time does not depend on where the strings differ.
bool equal_constant_time(const std::string &a, const std::string &b) {
  // Returning early here gives away only the length, and a Base64 SHA-1 digest always has 28
  // characters.
  if (a.size() != b.size())
    return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The length and alphabet are checked first because g_base64_decode skips foreign characters
// instead of failing on them.
bool decode_base64(const std::string &text, std::string &out) {
  if (text.empty() || text.size() % 4 != 0)
    return false;
  for (char c : text)
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=')
      return false;
  gsize len = 0;
  g_autofree guchar *raw = g_base64_decode(text.c_str(), &len);
  if (raw == nullptr || len == 0)
    return false;
  out.assign(reinterpret_cast<const char *>(raw), len);
  return true;
}

} // namespace

const char *to_string(Verdict v) {
  switch (v) {
  case Verdict::accepted: return "accepted";
  case Verdict::no_token: return "no UsernameToken";
  case Verdict::unknown_user: return "unknown user";
  case Verdict::not_digest: return "password type is not PasswordDigest";
  case Verdict::bad_nonce: return "missing or malformed nonce";
  case Verdict::bad_created: return "missing, malformed or stale Created time";
  case Verdict::wrong_password: return "wrong password digest";
  case Verdict::replayed: return "nonce already used";
  case Verdict::cache_full: return "too many nonces in use";
  }
  // Reached only for a value outside the enumeration; without a default case, compilers can warn
  // when a new verdict has no text.
  return "?";
}

// The nonce is hashed by its size, as raw bytes may include zeros, while `created` must be a
// non-null C string.
std::string password_digest(const std::string &nonce, const char *created, const std::string &password) {
  g_autoptr(GChecksum) sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(nonce.data()), nonce.size());
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(created), strlen(created));
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(password.data()), password.size());
  guint8 digest[20];
  gsize len = sizeof digest;
  g_checksum_get_digest(sha1, digest, &len);
  g_autofree gchar *b64 = g_base64_encode(digest, len);
  return b64;
}

Verifier::Verifier(std::map<std::string, std::string> users, gint64 window_s, size_t max_nonces)
    : users_(std::move(users)), window_s_(window_s), max_nonces_(max_nonces) {}

Verdict Verifier::check(const Token &tok, gint64 now_s) {
  if (tok.username == nullptr || tok.password == nullptr)
    return Verdict::no_token;
  std::string user = trimmed(tok.username);
  auto it = users_.find(user);
  if (it == users_.end())
    return Verdict::unknown_user;
  if (tok.password_type == nullptr || trimmed(tok.password_type) != password_digest_type)
    return Verdict::not_digest;

  std::string nonce;
  // A missing encoding attribute counts as Base64. A missing nonce is trimmed to an empty string,
  // which decode_base64 refuses.
  if ((tok.nonce_encoding != nullptr && trimmed(tok.nonce_encoding) != base64_encoding) ||
      !decode_base64(trimmed(tok.nonce), nonce) || nonce.size() > max_nonce_bytes)
    return Verdict::bad_nonce;

  if (tok.created == nullptr)
    return Verdict::bad_created;
  // UTC applies only when the timestamp carries no offset of its own.
  g_autoptr(GTimeZone) utc = g_time_zone_new_utc();
  g_autoptr(GDateTime) created = g_date_time_new_from_iso8601(tok.created, utc);
  if (created == nullptr)
    return Verdict::bad_created;
  gint64 created_s = g_date_time_to_unix(created);
  // Both ends are inclusive: with a window of 300 and now at 1000, times from 700 to 1300 pass.
  if (created_s < now_s - window_s_ || created_s > now_s + window_s_)
    return Verdict::bad_created;

  // The digest covers Created exactly as sent.
  if (!equal_constant_time(password_digest(nonce, tok.created, it->second), trimmed(tok.password)))
    return Verdict::wrong_password;

  // Only tokens that verified are remembered, so garbage cannot fill the
  // cache. A nonce need not be kept past the end of its token's window.
  std::string key = user + '\0' + nonce;
  // Lookup and insertion share one lock, so of two simultaneous copies of a token only one can be
  // accepted.
  std::lock_guard lock(mutex_);
  // Expired entries are purged only when the cache is full. The strict comparison matters: a token
  // created at 1000 with a window of 300 still passes at 1300, so its entry must survive that
  // second.
  if (nonces_.size() >= max_nonces_)
    std::erase_if(nonces_, [now_s](const auto &e) { return e.second < now_s; });
  // Tested before the size limit, so a repeated token is reported as replayed even when the cache
  // is full.
  if (nonces_.count(key) != 0)
    return Verdict::replayed;
  if (nonces_.size() >= max_nonces_)
    return Verdict::cache_full;
  nonces_.emplace(std::move(key), created_s + window_s_);
  return Verdict::accepted;
}

} // namespace wsse
