// SPDX-License-Identifier: LGPL-2.1-or-later
#include "security/wsse_auth.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base64.h"
#include "security/constant_time.h"

namespace kivd::wsse {
namespace {

constexpr const char password_digest_type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char base64_encoding[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// Longest nonce accepted, decoded.
constexpr size_t max_nonce_bytes = 128;

std::string trimmed(const char *s) {
  std::string out = s != nullptr ? s : "";
  size_t b = out.find_first_not_of(" \t\r\n");
  size_t e = out.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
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
  case Verdict::replayed: return "token already used";
  case Verdict::beyond_horizon: return "Created older than the replay cache covers under this user's load";
  }
  return "?";
}

std::string password_digest(const std::string &nonce, const char *created, const std::string &password) {
  g_autoptr(GChecksum) sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(nonce.data()), static_cast<gssize>(nonce.size()));
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(created), static_cast<gssize>(strlen(created)));
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(password.data()), static_cast<gssize>(password.size()));
  guint8 digest[20];
  gsize len = sizeof digest;
  g_checksum_get_digest(sha1, digest, &len);
  g_autofree gchar *b64 = g_base64_encode(digest, len);
  return b64;
}

std::shared_ptr<const Verifier::Table> Verifier::make_table(const std::map<std::string, std::string> &users,
                                                            size_t max_tokens, gint64 window_s) {
  size_t share = std::max(min_tokens_per_user, max_tokens / std::max<size_t>(1, users.size()));
  auto table = std::make_shared<Table>();
  // A token's window ends at most 2 * window_s + 1 seconds from now (Created
  // that far ahead).
  for (auto &[name, password] : users)
    table->emplace(name, std::make_shared<User>(password, share, 2 * window_s + 1));
  return table;
}

Verifier::Verifier(const std::map<std::string, std::string> &users, gint64 window_s, size_t max_tokens)
    : max_tokens_(max_tokens), users_(make_table(users, max_tokens, window_s)), window_s_(window_s) {
  guint8 random[24];
  for (guint8 &b : random)
    b = static_cast<guint8>(g_random_int_range(0, 256));
  g_autofree gchar *decoy = g_base64_encode(random, sizeof random);
  decoy_password_ = decoy;
}

const ReplayCache *Verifier::cache_of(const std::string &user) const {
  std::shared_ptr<const Table> table = users_.get();
  auto it = table->find(user);
  return it != table->end() ? &it->second->cache : nullptr;
}

void Verifier::replace_users(const std::map<std::string, std::string> &users, gint64 now_s) {
  core::MutexLock replacing(replacing_);
  std::shared_ptr<const Table> old = users_.get();
  std::shared_ptr<const Table> next = make_table(users, max_tokens_, window_s_);
  // The users that stay are held until their old caches have moved over,
  // so that no check sees a cache without the tokens taken so far; checks
  // of the old table that come after the move find their user retired and
  // start again.
  std::vector<std::unique_ptr<core::MutexLock>> moving;
  for (auto &[name, u] : *next)
    if (old->count(name) != 0)
      moving.push_back(std::make_unique<core::MutexLock>(u->mutex));
  users_.publish(next);
  for (auto &[name, u] : *old) {
    core::MutexLock lock(u->mutex);
    u->retired = true;
    auto it = next->find(name);
    if (it != next->end())
      it->second->cache.absorb(u->cache, now_s);
  }
}

Verdict Verifier::check(const Token &tok, gint64 now_s) {
  if (tok.username == nullptr || tok.password == nullptr)
    return Verdict::no_token;
  // The name as sent, as the users and their levels know it: no user name
  // has surrounding spaces, and one sent with them names nobody.
  std::string user = tok.username;
  if (tok.password_type == nullptr || trimmed(tok.password_type) != password_digest_type)
    return Verdict::not_digest;

  std::string nonce;
  if ((tok.nonce_encoding != nullptr && trimmed(tok.nonce_encoding) != base64_encoding) ||
      !kiv::decode_base64(trimmed(tok.nonce), nonce) || nonce.size() > max_nonce_bytes)
    return Verdict::bad_nonce;

  if (tok.created == nullptr)
    return Verdict::bad_created;
  g_autoptr(GTimeZone) utc = g_time_zone_new_utc();
  g_autoptr(GDateTime) created = g_date_time_new_from_iso8601(tok.created, utc);
  if (created == nullptr)
    return Verdict::bad_created;
  gint64 created_s = g_date_time_to_unix(created);
  if (created_s < now_s - window_s_ || created_s > now_s + window_s_)
    return Verdict::bad_created;

  for (;;) {
    std::shared_ptr<const Table> table = users_.get();
    auto it = table->find(user);
    // A token of an unknown user goes through the same checks and the same
    // digest as a known user's, so that the time a refusal takes does not
    // tell which user names exist.
    User *u = it != table->end() ? it->second.get() : nullptr;
    if (std::optional<Verdict> v = check_user(u, tok, nonce, created_s, now_s))
      return *v;
  }
}

std::optional<Verdict> Verifier::check_user(User *u, const Token &tok, const std::string &nonce, gint64 created_s,
                                            gint64 now_s) {
  // The digest covers Created exactly as sent.
  digests_.fetch_add(1, std::memory_order_relaxed);
  bool matches = security::equal_constant_time(
      password_digest(nonce, tok.created, u != nullptr ? u->password : decoy_password_), trimmed(tok.password));
  if (u == nullptr)
    return Verdict::unknown_user;
  if (!matches)
    return Verdict::wrong_password;

  // Only tokens that verified are remembered, so garbage cannot fill the
  // cache. A token is its nonce and its Created as sent: clients that reuse
  // a nonce with a new Created present a new token each time.
  ReplayCache::Key key;
  {
    g_autoptr(GChecksum) sha = g_checksum_new(G_CHECKSUM_SHA256);
    guint8 len = static_cast<guint8>(nonce.size());
    g_checksum_update(sha, &len, 1);
    g_checksum_update(sha, reinterpret_cast<const guchar *>(nonce.data()), static_cast<gssize>(nonce.size()));
    g_checksum_update(sha, reinterpret_cast<const guchar *>(tok.created), static_cast<gssize>(strlen(tok.created)));
    guint8 digest[32];
    gsize dlen = sizeof digest;
    g_checksum_get_digest(sha, digest, &dlen);
    memcpy(key.data(), digest, key.size());
  }
  // The token is acceptable until its Created falls out of the window.
  gint64 expires = created_s + window_s_ + 1;
  core::MutexLock lock(u->mutex);
  if (u->retired)
    return std::nullopt;
  switch (u->cache.check(key, expires, now_s)) {
  case ReplayCache::Result::fresh: return Verdict::accepted;
  case ReplayCache::Result::replayed: return Verdict::replayed;
  case ReplayCache::Result::beyond_horizon: return Verdict::beyond_horizon;
  }
  return Verdict::replayed;
}

} // namespace kivd::wsse
