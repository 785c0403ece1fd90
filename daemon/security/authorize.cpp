// SPDX-License-Identifier: LGPL-2.1-or-later
#include "security/authorize.h"

#include <array>
#include <mutex>

#include "core/rate_limit.h"

namespace kivd::authz {
namespace {

// Why a request was refused: a verdict of the token check, or a level the
// operation's access class does not allow, or HTTP Digest's verdict.
constexpr size_t level_refused = static_cast<size_t>(wsse::Verdict::beyond_horizon) + 1;
constexpr size_t http_refused = level_refused + 1;

// Refusals are logged at most once a second per reason, with the number
// left out in between. The reason goes to the log, never to the client, and
// never a secret.
void log_refusal(std::string_view peer, size_t reason, const char *what) {
  static std::mutex mutex;
  // One a second for each reason (the limiters' default).
  static std::array<core::rate_limiter, http_refused + 1> limits{};
  unsigned n;
  {
    std::lock_guard lock(mutex);
    core::rate_limiter &limit = limits[reason % limits.size()];
    if (!limit.take(g_get_monotonic_time()))
      return;
    n = limit.take_skipped();
  }
  std::string address(peer);
  if (n > 0)
    g_info("request from %s not authorized: %s (and %u more since the last report)", address.c_str(), what, n);
  else
    g_info("request from %s not authorized: %s", address.c_str(), what);
}

void log_refusal(std::string_view peer, wsse::Verdict v) {
  log_refusal(peer, static_cast<size_t>(v), wsse::to_string(v));
}

void log_refusal(std::string_view peer, digest::Verdict v) { log_refusal(peer, http_refused, digest::to_string(v)); }

// Whether the request carries credentials that the throttle holds back:
// a UsernameToken, or Digest credentials while Digest is offered.
bool presents_digest(const Authority &authority, const char *authorization) {
  digest::Credentials unused;
  return authority.digest != nullptr && authorization != nullptr &&
         digest::parse_authorization(authorization, unused) != digest::parse_result::not_digest;
}

bool presents_credentials(const Authority &authority, const Presented &request) {
  return request.token != nullptr || presents_digest(authority, request.authorization);
}

// A token that names no user cannot be anyone's password: for an operation
// open to everyone it is no token (clients send an empty one before they
// know a user), elsewhere it is refused as an unknown user.
bool names_no_user(const wsse::Token &t) { return t.username == nullptr || *t.username == '\0'; }

} // namespace

Decision authorize(const Authority &authority, const Presented &request, core::access_class cls, gint64 now_us) {
  Decision out;
  if (presents_credentials(authority, request)) {
    if (unsigned wait = authority.throttle.wait_s(request.address, now_us)) {
      log_refusal(request.address, digest::Verdict::throttled);
      out.what = verdict::throttled;
      out.retry_after_s = wait;
      return out;
    }
  }
  std::shared_ptr<const users::Set> users = authority.store.snapshot();

  // HTTP Digest first, and the token only once that passed (the ONVIF core
  // document, authentication over HTTP).
  digest::Outcome http;
  if (authority.digest != nullptr)
    http = authority.digest->check({request.method, request.target, request.authorization, request.address}, *users,
                                   now_us);
  const bool pre_auth = cls == core::access_class::pre_auth;
  const wsse::Token *token = request.token;
  if (token != nullptr && pre_auth && names_no_user(*token))
    token = nullptr;
  wsse::Verdict v = wsse::Verdict::no_token;
  if (token != nullptr && (http.verdict == digest::Verdict::accepted || http.verdict == digest::Verdict::no_credentials)) {
    v = authority.verifier.check(*token, request.token_time_s);
    if (v == wsse::Verdict::unknown_user || v == wsse::Verdict::wrong_password)
      authority.throttle.failed(request.address, now_us, token->username != nullptr ? token->username : "");
  }
  // A token refused for its time alone counts as none for an operation open
  // to everyone: clients read the device's time (GetSystemDateAndTime) to
  // set their clocks right for their tokens.
  bool token_counts = v != wsse::Verdict::no_token && !(v == wsse::Verdict::bad_created && pre_auth);
  policy::user_level token_level = policy::user_level::anonymous;
  if (v == wsse::Verdict::accepted)
    if (const users::User *u = users->find(token->username))
      token_level = u->level;

  digest::Combined c = digest::combine(http, token_counts, token_level);
  switch (c.what) {
  case digest::decision::throttled:
    log_refusal(request.address, http.verdict);
    out.what = verdict::throttled;
    out.retry_after_s = http.retry_after_s;
    return out;
  case digest::decision::challenge:
    log_refusal(request.address, http.verdict);
    out.what = verdict::challenge;
    out.stale = digest::is_stale(http.verdict);
    return out;
  case digest::decision::not_authorized:
    log_refusal(request.address, v);
    out.what = verdict::refused;
    return out;
  case digest::decision::anonymous:
  case digest::decision::authenticated: break;
  }
  out.level = c.level;
  if (!policy::allowed(c.level, cls)) {
    if (c.level == policy::user_level::anonymous) {
      log_refusal(request.address, v);
      out.what = verdict::needs_credentials;
      out.offer_digest = authority.digest != nullptr && http.verdict == digest::Verdict::no_credentials && !token_counts;
      return out;
    }
    g_autofree gchar *what = g_strdup_printf("%s may not use %s", policy::to_string(c.level), policy::to_string(cls));
    log_refusal(request.address, level_refused, what);
    out.what = verdict::forbidden;
    return out;
  }
  if (c.level != policy::user_level::anonymous)
    out.user = http.verdict == digest::Verdict::accepted ? http.user : token->username;
  return out;
}

unsigned digest_wait_s(const Authority &authority, const char *authorization, std::string_view address, gint64 now_us) {
  unsigned wait = authority.throttle.wait_s(address, now_us);
  if (wait == 0 || !presents_digest(authority, authorization))
    return 0;
  log_refusal(address, digest::Verdict::throttled);
  return wait;
}

} // namespace kivd::authz
