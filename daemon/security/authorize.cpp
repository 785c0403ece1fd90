// SPDX-License-Identifier: LGPL-2.1-or-later
#include "security/authorize.h"

#include <string>

#include "core/operator_log.h"

namespace kivd::authz {
namespace {

// Refusals go to the operator's log (core/operator_log.h), with the
// client's address, the user name it sent and what it asked for: presented
// credentials that were refused, throttled addresses, and users whose
// level does not allow the operation. No credentials at all, or a Digest
// nonce gone stale (the client asks again with a fresh one), is the
// protocol's normal course and logged at info level only. The reason goes
// to the log, never to the client, and never a secret.
void log_refusal(const Presented &request, oplog::event e, const char *what) {
  std::string user = request.token != nullptr && request.token->username != nullptr ? request.token->username : "";
  digest::Credentials sent;
  if (user.empty() && request.authorization != nullptr &&
      digest::parse_authorization(request.authorization, sent) == digest::parse_result::ok)
    user = sent.username;
  oplog::report(e, {request.address, user, request.operation.empty() ? request.target : request.operation}, what);
}

void log_quietly(std::string_view peer, const char *what) {
  std::string address(peer);
  g_info("request from %s not authorized: %s", address.c_str(), what);
}

void log_refusal(const Presented &request, wsse::Verdict v) {
  if (v == wsse::Verdict::no_token)
    log_quietly(request.address, wsse::to_string(v));
  else
    log_refusal(request, oplog::event::login_refused, wsse::to_string(v));
}

void log_refusal(const Presented &request, digest::Verdict v) {
  if (v == digest::Verdict::no_credentials || v == digest::Verdict::stale_nonce)
    log_quietly(request.address, digest::to_string(v));
  else
    log_refusal(request, v == digest::Verdict::throttled ? oplog::event::throttled : oplog::event::login_refused,
                digest::to_string(v));
}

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
      log_refusal(request, digest::Verdict::throttled);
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
    log_refusal(request, http.verdict);
    out.what = verdict::throttled;
    out.retry_after_s = http.retry_after_s;
    return out;
  case digest::decision::challenge:
    log_refusal(request, http.verdict);
    out.what = verdict::challenge;
    out.stale = digest::is_stale(http.verdict);
    return out;
  case digest::decision::not_authorized:
    log_refusal(request, v);
    out.what = verdict::refused;
    return out;
  case digest::decision::anonymous:
  case digest::decision::authenticated: break;
  }
  out.level = c.level;
  if (!policy::allowed(c.level, cls)) {
    if (c.level == policy::user_level::anonymous) {
      log_refusal(request, v);
      out.what = verdict::needs_credentials;
      out.offer_digest = authority.digest != nullptr && http.verdict == digest::Verdict::no_credentials && !token_counts;
      return out;
    }
    g_autofree gchar *what = g_strdup_printf("%s may not use %s", policy::to_string(c.level), policy::to_string(cls));
    // A write the level does not allow is a refused change of the configuration.
    bool write = cls == core::access_class::write_system || cls == core::access_class::unrecoverable;
    log_refusal(request, write ? oplog::event::write_refused : oplog::event::access_refused, what);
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
  log_refusal(Presented{"", "", authorization, address, nullptr}, digest::Verdict::throttled);
  return wait;
}

} // namespace kivd::authz
