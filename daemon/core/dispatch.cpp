// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/dispatch.h"

#include <array>
#include <cstring>
#include <mutex>

#include <glib.h>

#include "core/hooks.h"
#include "core/config.h"
#include "security/http_auth.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "core/operations.h"
#include "core/rate_limit.h"
#include "core/reply_faults.h"

namespace kivd::dispatch {
namespace {

// Why a request was refused: a verdict of the token check, or a level the
// operation's access class does not allow.
constexpr size_t level_refused = static_cast<size_t>(wsse::Verdict::beyond_horizon) + 1;
constexpr size_t http_refused = level_refused + 1;

// Refusals are logged at most once a second per reason, with the number
// left out in between. The reason goes to the log, never to the client, and
// never a secret.
void log_refusal(const char *peer, size_t reason, const char *what) {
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
  if (n > 0)
    g_info("request from %s not authorized: %s (and %u more since the last report)", peer, what, n);
  else
    g_info("request from %s not authorized: %s", peer, what);
}

void log_refusal(const char *peer, wsse::Verdict v) { log_refusal(peer, static_cast<size_t>(v), wsse::to_string(v)); }

int refuse(struct soap *soap) {
  soap->version = 2;
  reply::not_authorized(soap);
  return soap->error = SOAP_FAULT;
}

wsse::Token token_of(const struct _wsse__UsernameToken *t) {
  wsse::Token tok = {};
  tok.username = t->Username;
  tok.password = t->Password != nullptr ? t->Password->__item : nullptr;
  tok.password_type = t->Password != nullptr ? t->Password->Type : nullptr;
  tok.nonce = t->Nonce != nullptr ? t->Nonce->__item : nullptr;
  tok.nonce_encoding = t->Nonce != nullptr ? t->Nonce->EncodingType : nullptr;
  tok.created = t->wsu__Created;
  return tok;
}

} // namespace

int serve_request(struct soap *soap, const Authority &authority) {
  // The request's header is never echoed into the response: whatever header
  // the answer has, its operation set. The event service relates its
  // answers to the request's MessageID (WS-Addressing).
  const struct SOAP_ENV__Header *header = soap->header;
  soap->header = nullptr;
  if (header != nullptr && header->wsa5__MessageID != nullptr)
    kiv_set_tev_userdata(soap, g_strdup(header->wsa5__MessageID));
  if (soap_peek_element(soap) != SOAP_OK)
    return soap->error;
  // The request element: its namespace as the message declared it, and its
  // local name. What no served operation has is answered from the table, in
  // one place (reply::unknown_operation), as the generated dispatch would.
  const char *tag = soap->tag;
  const char *ns = soap_current_namespace_tag(soap, tag);
  const char *colon = strchr(tag, ':');
  const core::operation *op = ns != nullptr ? operations::find(ns, colon != nullptr ? colon + 1 : tag) : nullptr;
  if (op == nullptr || !op->served)
    return soap->error = SOAP_NO_METHOD;
  kiv_set_wsservice_userdata(soap, g_strdup(operations::service_of(ns)));

  const struct _wsse__UsernameToken *presented =
      header != nullptr && header->wsse__Security != nullptr ? header->wsse__Security->UsernameToken : nullptr;

  std::shared_ptr<const users::Set> users = authority.store.snapshot();
  // The level of an authenticated user, from the users as they are now
  // (anonymous when the user went meanwhile).
  auto level_of = [&](const char *name) {
    const users::User *u = name != nullptr ? users->find(name) : nullptr;
    return u != nullptr ? u->level : policy::user_level::anonymous;
  };

  // HTTP Digest first, and the token only once that passed (the ONVIF core
  // document, authentication over HTTP). Credentials that were
  // presented are checked whatever the operation, so a forged or replayed
  // one is refused even where none is needed.
  digest::Outcome http;
  if (authority.digest != nullptr)
    http = authority.digest->check({"POST", soap->path, http_auth::authorization(soap), soap->host}, *users,
                                   g_get_monotonic_time());
  wsse::Verdict v = wsse::Verdict::no_token;
  wsse::Token tok = {};
  if (presented != nullptr &&
      (http.verdict == digest::Verdict::accepted || http.verdict == digest::Verdict::no_credentials)) {
    tok = token_of(presented);
    // Tokens are dated by the camera's clock, as GetSystemDateAndTime gives it.
    v = authority.verifier.check(tok, core::hooks::now_us() / G_USEC_PER_SEC);
  }
  // A token refused for its time alone counts as none for an operation open
  // to everyone: clients read the device's time (GetSystemDateAndTime) to
  // set their clocks right for their tokens.
  bool token_counts =
      v != wsse::Verdict::no_token && !(v == wsse::Verdict::bad_created && op->access == core::access_class::pre_auth);
  policy::user_level token_level = v == wsse::Verdict::accepted ? level_of(tok.username) : policy::user_level::anonymous;

  digest::Combined c = digest::combine(http, token_counts, token_level);
  const char *user = http.verdict == digest::Verdict::accepted ? http.user.c_str() : tok.username;
  switch (c.what) {
  case digest::decision::throttled:
    log_refusal(soap->host, http_refused, digest::to_string(http.verdict));
    refuse(soap);
    return http_auth::too_many(soap, http.retry_after_s);
  case digest::decision::challenge:
    log_refusal(soap->host, http_refused, digest::to_string(http.verdict));
    refuse(soap);
    return http_auth::challenge(soap,
                                authority.digest->challenges(digest::is_stale(http.verdict), g_get_monotonic_time()));
  case digest::decision::not_authorized: log_refusal(soap->host, v); return refuse(soap);
  case digest::decision::anonymous:
  case digest::decision::authenticated: break;
  }
  policy::user_level level = c.level;
  if (!policy::allowed(level, op->access)) {
    if (level == policy::user_level::anonymous) {
      log_refusal(soap->host, v);
      refuse(soap);
      // Without credentials a client is taken to want HTTP Digest: it gets
      // the challenges (ONVIF core document, authentication over HTTP).
      if (authority.digest != nullptr && http.verdict == digest::Verdict::no_credentials && !token_counts)
        return http_auth::challenge(soap, authority.digest->challenges(false, g_get_monotonic_time()));
      return soap->error;
    }
    g_autofree gchar *what =
        g_strdup_printf("%s may not use %s", policy::to_string(level), policy::to_string(op->access));
    log_refusal(soap->host, level_refused, what);
    return refuse(soap);
  }
  if (level != policy::user_level::anonymous)
    kiv_set_wssecurity_userdata(soap, g_strdup(user));
  return soap_serve_request(soap);
}

bool answer_early(struct soap *soap, const Authority &authority, bool no_body) {
  if (authority.digest == nullptr)
    return false;
  const char *credentials = http_auth::authorization(soap);
  gint64 now = g_get_monotonic_time();
  if (credentials == nullptr) {
    if (!no_body)
      return false;
    refuse(soap);
    http_auth::challenge(soap, authority.digest->challenges(false, now));
  } else {
    unsigned wait = authority.digest->wait_s(soap->host, now);
    digest::Credentials c;
    if (wait == 0 || digest::parse_authorization(credentials, c) == digest::parse_result::not_digest)
      return false;
    log_refusal(soap->host, http_refused, digest::to_string(digest::Verdict::throttled));
    refuse(soap);
    http_auth::too_many(soap, wait);
  }
  soap_send_fault(soap);
  return true;
}

} // namespace kivd::dispatch
