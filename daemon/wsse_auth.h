// WS-Security UsernameToken check: password digest, created-time window and
// a cache of the nonces seen, so that a captured token cannot be replayed.
#pragma once

#include <glib.h>
#include <map>
#include <mutex>
#include <string>

namespace wsse {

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
  no_token,       // no UsernameToken, or one without user name or password
  unknown_user,
  not_digest,     // PasswordText or another type: clear passwords are refused
  bad_nonce,
  bad_created,    // absent, malformed or outside the allowed window
  wrong_password,
  replayed,
  cache_full,     // too many live nonces to remember another one
};
const char *to_string(Verdict v);

class Verifier {
public:
  // users: name -> password. window_s: how far Created may lie from now,
  // either way. max_nonces: how many live nonces are remembered at most.
  Verifier(std::map<std::string, std::string> users, gint64 window_s = 300, size_t max_nonces = 100000);

  // Checks tok at time now_s (seconds since the epoch).
  Verdict check(const Token &tok, gint64 now_s);

private:
  std::map<std::string, std::string> users_;
  gint64 window_s_;
  size_t max_nonces_;
  std::mutex mutex_;
  // user + '\0' + raw nonce -> time after which it may be forgotten
  std::map<std::string, gint64> nonces_;
};

// Base64(SHA1(nonce + created + password)) for a raw nonce.
std::string password_digest(const std::string &nonce, const char *created, const std::string &password);

} // namespace wsse
