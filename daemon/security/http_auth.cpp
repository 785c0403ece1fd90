// SPDX-License-Identifier: LGPL-2.1-or-later
#include "security/http_auth.h"

#include <cstring>
#include <mutex>

#include <glib.h>

#include "onvifdH.h"

namespace kivd::http_auth {
namespace {

constexpr const char plugin_id[] = "kiv-http-auth";

struct Captured {
  const char *authorization; // in the request's memory
};

// gSOAP's (or the core's) header functions, which ours wrap; the same for
// every context, as they are copied from one.
int (*next_parse)(struct soap *) = nullptr;
int (*next_parsehdr)(struct soap *, const char *, const char *) = nullptr;
int (*next_posthdr)(struct soap *, const char *, const char *) = nullptr;

Captured *captured(struct soap *soap) { return static_cast<Captured *>(soap_lookup_plugin(soap, plugin_id)); }

int copy_plugin(struct soap *, struct soap_plugin *dst, struct soap_plugin *) {
  dst->data = g_new0(Captured, 1);
  return SOAP_OK;
}

void delete_plugin(struct soap *, struct soap_plugin *p) { g_free(p->data); }

int create_plugin(struct soap *, struct soap_plugin *p, void *) {
  p->id = plugin_id;
  p->data = g_new0(Captured, 1);
  p->fcopy = copy_plugin;
  p->fdelete = delete_plugin;
  return SOAP_OK;
}

// Each request starts without credentials.
int parse(struct soap *soap) {
  if (Captured *c = captured(soap))
    c->authorization = nullptr;
  return next_parse(soap);
}

int parse_header(struct soap *soap, const char *key, const char *value) {
  if (key != nullptr && g_ascii_strcasecmp(key, "Authorization") == 0) {
    Captured *c = captured(soap);
    // A second Authorization field makes the credentials ambiguous: none
    // of them counts, and the request is refused as malformed.
    if (c != nullptr)
      c->authorization = c->authorization == nullptr ? soap_strdup(soap, value) : "Digest ,";
    return SOAP_OK;
  }
  return next_parsehdr(soap, key, value);
}

// gSOAP adds a Basic challenge to every 401; the daemon's own Digest
// challenges go in the extra header instead.
int post_header(struct soap *soap, const char *key, const char *value) {
  if (key != nullptr && strcmp(key, "WWW-Authenticate") == 0)
    return SOAP_OK;
  return next_posthdr(soap, key, value);
}

} // namespace

void attach(struct soap *ctx) {
  static std::once_flag once;
  std::call_once(once, [ctx] {
    next_parse = ctx->fparse;
    next_parsehdr = ctx->fparsehdr;
    next_posthdr = ctx->fposthdr;
  });
  ctx->fparse = parse;
  ctx->fparsehdr = parse_header;
  ctx->fposthdr = post_header;
  if (captured(ctx) == nullptr)
    soap_register_plugin_arg(ctx, create_plugin, nullptr);
}

const char *authorization(struct soap *ctx) {
  Captured *c = captured(ctx);
  return c != nullptr ? c->authorization : nullptr;
}

int challenge(struct soap *ctx, const std::vector<std::string> &challenges) {
  std::string extra;
  for (const std::string &c : challenges)
    extra += (extra.empty() ? "" : "\r\n") + ("WWW-Authenticate: " + c);
  ctx->http_extra_header = soap_strdup(ctx, extra.c_str());
  return ctx->error = 401;
}

int too_many(struct soap *ctx, unsigned seconds) {
  ctx->http_extra_header = soap_strdup(ctx, ("Retry-After: " + std::to_string(seconds)).c_str());
  return ctx->error = 429;
}

} // namespace kivd::http_auth
