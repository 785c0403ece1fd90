// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/dispatch.h"

#include <cstring>

#include <glib.h>

#include "core/hooks.h"
#include "security/http_auth.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "core/operations.h"
#include "core/reply_faults.h"

namespace kivd::dispatch {
namespace {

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

// The access step's refusal as the SOAP answer: the NotAuthorized fault
// with its HTTP status.
void answer_refusal(struct soap *soap, const authz::Authority &authority, const authz::Decision &d) {
  refuse(soap);
  switch (d.what) {
  case authz::verdict::throttled: http_auth::too_many(soap, d.retry_after_s); break;
  case authz::verdict::challenge:
    http_auth::challenge(soap, authority.digest->challenges(d.stale, g_get_monotonic_time()));
    break;
  case authz::verdict::needs_credentials:
    // Without credentials a client is taken to want HTTP Digest: it gets
    // the challenges (ONVIF core document, authentication over HTTP).
    if (d.offer_digest)
      http_auth::challenge(soap, authority.digest->challenges(false, g_get_monotonic_time()));
    break;
  case authz::verdict::refused:
  case authz::verdict::forbidden:
  case authz::verdict::allowed: break;
  }
}

} // namespace

bool reach(struct soap *soap, const authz::Authority *authority, Reached &at) {
  // The request element: its namespace as the message declared it, and its
  // local name. What no served operation has is answered from the table, in
  // one place (reply::unknown_operation), as the generated dispatch would.
  const char *tag = soap->tag;
  const char *ns = soap_current_namespace_tag(soap, tag);
  const char *colon = strchr(tag, ':');
  const core::operation *op = ns != nullptr ? operations::find(ns, colon != nullptr ? colon + 1 : tag) : nullptr;
  const struct _wsse__UsernameToken *presented = soap->header != nullptr && soap->header->wsse__Security != nullptr
                                                     ? soap->header->wsse__Security->UsernameToken
                                                     : nullptr;
  if (soap->header != nullptr && soap->header->wsa5__MessageID != nullptr)
    at.message_id = soap->header->wsa5__MessageID;
  // The request's header is never echoed into the response: whatever header
  // the answer has, its operation set.
  soap->header = nullptr;
  if (op == nullptr || !op->served) {
    soap->error = SOAP_NO_METHOD;
    return false;
  }
  at.op = op;
  at.service = operations::service_of(ns);
  if (authority == nullptr)
    return true;

  wsse::Token tok = presented != nullptr ? token_of(presented) : wsse::Token{};
  // Tokens are dated by the camera's clock, as GetSystemDateAndTime gives it.
  gint64 token_time_s = core::hooks::now_us() / G_USEC_PER_SEC;
  authz::Presented request = {
      "POST",       soap->path, http_auth::authorization(soap), soap->host, presented != nullptr ? &tok : nullptr,
      token_time_s, op->name};
  authz::Decision d = authz::authorize(*authority, request, op->access, g_get_monotonic_time());
  if (d.what != authz::verdict::allowed) {
    answer_refusal(soap, *authority, d);
    return false;
  }
  at.user = std::move(d.user);
  at.level = d.level;
  return true;
}

int serve_request(struct soap *soap, const Reached &at) {
  kiv_set_wsservice_userdata(soap, g_strdup(at.service));
  if (!at.user.empty())
    kiv_set_wssecurity_userdata(soap, g_strdup(at.user.c_str()));
  if (!at.message_id.empty())
    kiv_set_tev_userdata(soap, g_strdup(at.message_id.c_str()));
  return soap_serve_request(soap);
}

bool answer_throttled(struct soap *soap, const authz::Authority &authority) {
  const char *credentials = http_auth::authorization(soap);
  if (authority.digest == nullptr || credentials == nullptr)
    return false;
  unsigned wait = authz::digest_wait_s(authority, credentials, soap->host, g_get_monotonic_time());
  if (wait == 0)
    return false;
  refuse(soap);
  http_auth::too_many(soap, wait);
  soap_send_fault(soap);
  return true;
}

} // namespace kivd::dispatch
