/* SPDX-License-Identifier: LGPL-2.1-or-later */
// WS-Security UsernameToken check: password digest, created-time window and
// a cache of the tokens seen per user, so that a captured token cannot be
// replayed.
#pragma once

#include <glib.h>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "security/replay_cache.h"
#include "core/mutex.h"
#include "security/published.h"

namespace kivd::wsse {

// The token's parts as received; NULL where the element or attribute is absent.
struct Token {
  const char *username;
  const char *password_type;
  const char *password;
  const char *nonce_encoding;
  const char *nonce;
  const char *created;
};

enum class Verdict {
  accepted,
  no_token, // no UsernameToken, or one without user name or password
  unknown_user,
  not_digest, // PasswordText or another type: clear passwords are refused
  bad_nonce,
  bad_created, // absent, malformed or outside the allowed window
  wrong_password,
  replayed,       // the same nonce with the same Created again
  beyond_horizon, // older than the user's recent traffic lets the cache vouch for
};
const char *to_string(Verdict v);

class Verifier {
public:
  // users: name -> password. window_s: how far Created may lie from now,
  // either way. max_tokens: how many live tokens are remembered at most, in
  // all; each user has a share of its own (at least min_tokens_per_user), so
  // that one user's traffic never affects another's.
  Verifier(const std::map<std::string, std::string> &users, gint64 window_s = 300, size_t max_tokens = 131072);

  // Checks tok at time now_s (seconds since the epoch).
  Verdict check(const Token &tok, gint64 now_s);

  // Makes users (name -> password) the users from the next check on, with
  // the shares recomputed for their number. A user that stays keeps the
  // tokens it presented (its replay cache moves over, whatever its new
  // share or password); a user that goes is forgotten with its cache once
  // no check in progress holds it. It holds the mutex of every user that
  // stays while their caches move over (a set the analysis cannot follow).
  void replace_users(const std::map<std::string, std::string> &users, gint64 now_s) KIVD_NO_THREAD_SAFETY_ANALYSIS;

  static constexpr size_t min_tokens_per_user = 1024;
  // The replay cache of a user, for tests; NULL for an unknown user. Valid
  // until the users are replaced.
  const ReplayCache *cache_of(const std::string &user) const;
  // Password digests computed so far, for tests: a token of an unknown user
  // costs the same digest as a known user's.
  size_t digests_computed() const { return digests_.load(std::memory_order_relaxed); }

private:
  struct User {
    const std::string password;
    core::Mutex mutex;
    ReplayCache cache KIVD_GUARDED_BY(mutex);
    // Set once a newer table has taken this user's place: a check that
    // finds it starts again from the current table.
    bool retired KIVD_GUARDED_BY(mutex) = false;
    User(std::string p, size_t capacity, gint64 span) : password(std::move(p)), cache(capacity, span) {}
  };
  using Table = std::map<std::string, std::shared_ptr<User>>;
  static std::shared_ptr<const Table> make_table(const std::map<std::string, std::string> &users, size_t max_tokens,
                                                 gint64 window_s);
  // The checks from the password digest on, against user u (NULL: unknown);
  // nullopt when u was retired meanwhile and the check must start again.
  std::optional<Verdict> check_user(User *u, const Token &tok, const std::string &nonce, gint64 created_s, gint64 now_s);
  size_t max_tokens_;
  security::Published<Table> users_;
  core::Mutex replacing_;
  // What the digest of an unknown user's token is compared with: random, so
  // that no token matches it.
  std::string decoy_password_;
  gint64 window_s_;
  std::atomic<size_t> digests_{0};
};

// Base64(SHA1(nonce + created + password)) for a raw nonce.
std::string password_digest(const std::string &nonce, const char *created, const std::string &password);

} // namespace kivd::wsse
