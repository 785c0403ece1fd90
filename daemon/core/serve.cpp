// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/serve.h"

#include <cstring>

#include <glib.h>

#include "core/http_answers.h"
#include "kivutil.h"
#include "core/hooks.h"
#include "core/http_get.h"
#include "security/http_auth.h"
#include "onvifdH.h"
#include "core/operations.h"
#include "core/park_entry.h"
#include "core/reply_faults.h"
#include "core/soap_io.h"

namespace kivd::serve {
namespace {

// HTTP-level refusals (an unsupported method, an HTTP status) are answered
// by gSOAP with a plain HTTP error, not a SOAP fault.
bool is_http_error(int e) {
  return (e >= SOAP_GET_METHOD && e <= SOAP_HTTP_METHOD) || e == SOAP_HTTP_ERROR || (e >= 100 && e < SOAP_STOP);
}

// The scheme, host and port to which service paths are appended: the
// address the connection arrived on, else the bound one. Never the
// request's Host header or absolute target, which the client chooses: an
// answer would send other clients (or this one) wherever it says.
gchar *scheme_address(const std::string &local, const std::string &bound) {
  return g_strdup_printf("http://%s", local.empty() ? bound.c_str() : local.c_str());
}

constexpr char soap12_envelope[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char soap11_envelope[] = "http://schemas.xmlsoap.org/soap/envelope/";

// How a request's Content-Type encapsulates its message: SOAP 1.2
// (application/soap+xml), SOAP 1.1 (text/xml, which the daemon has always
// answered for older clients), or another way it does not serve.
enum class encapsulation { soap12, soap11, other };

encapsulation encapsulation_of(const Request &req) {
  std::string value = http_get::field(std::string_view(req.input).substr(0, req.body_offset), "Content-Type");
  std::string_view type(value);
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
    type.remove_suffix(1);
  auto is = [&](std::string_view name) {
    return type.size() == name.size() && g_ascii_strncasecmp(type.data(), name.data(), name.size()) == 0;
  };
  if (is("application/soap+xml"))
    return encapsulation::soap12;
  return is("text/xml") ? encapsulation::soap11 : encapsulation::other;
}

// gSOAP's soap_begin_serve answers its own faults for the envelope and the
// header; these steps are the same without that answer, so that every
// fault the client sees is an ONVIF one. The root must be a SOAP Envelope
// (VersionMismatch otherwise: SOAP 1.2 Messaging Framework, 5.4.7); text/xml carries
// SOAP 1.1 only, a SOAP 1.2 envelope in it is an encapsulation the daemon
// does not serve (415, Core.xml 5.8.2.4).
int begin_envelope(struct soap *soap, encapsulation as) {
  // Whatever stops the parser before the first element (text, bytes that
  // are no characters) makes a message that is not well formed.
  if (soap_peek_element(soap))
    return soap->error = SOAP_SYNTAX_ERROR;
  // gSOAP matches both SOAP versions' namespaces to the envelope's row,
  // and keeps the one the request used for the answer.
  const char *ns = soap_current_namespace_tag(soap, soap->tag);
  const char *colon = strchr(soap->tag, ':');
  if (strcmp(colon != nullptr ? colon + 1 : soap->tag, "Envelope") != 0 || ns == nullptr ||
      strcmp(ns, soap12_envelope) != 0)
    return soap->error = SOAP_VERSIONMISMATCH;
  const char *used = soap->local_namespaces != nullptr ? soap->local_namespaces[0].out : nullptr;
  if (as == encapsulation::soap11 && (used == nullptr || strcmp(used, soap11_envelope) != 0))
    return soap->error = 415;
  if (soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
    return soap->error;
  return SOAP_OK;
}

// reply_header: the header in soap is one the operation set for its answer
// (the request's went at dispatch), which the fault carries too.
void answer_error(struct soap *soap, bool reply_header = false) {
  int e = soap->error;
  // The message ended inside the XML, or there was none (an empty body, or
  // one that does not start as XML, which gSOAP hands on as a plain POST):
  // whatever the parser made of that, the request was not well formed.
  if ((soap_io::input_used_up() &&
       (e == SOAP_NO_METHOD || e == SOAP_NO_TAG || (e >= SOAP_GET_METHOD && e <= SOAP_HTTP_METHOD))) ||
      e == SOAP_EOF || e == SOAP_NO_DATA || e >= SOAP_STOP)
    e = soap->error = SOAP_SYNTAX_ERROR;
  // Another element where the Body had to end (a second operation, say):
  // the message is the sender's fault, whatever element gSOAP stopped at.
  if (e == SOAP_END_TAG) {
    e = soap->error = SOAP_TAG_MISMATCH;
    soap->tag[0] = '\0';
  }
  // The request's header (its credentials among them) is never echoed, and
  // what the fault quotes of the request is reduced to XML characters.
  if (!reply_header)
    soap->header = nullptr;
  xml_budget::to_xml_chars(soap->tag);
  if (e == SOAP_MUSTUNDERSTAND)
    reply::not_understood(soap);
  if (!is_http_error(e)) {
    soap->version = 2;
    if (e == SOAP_NO_METHOD)
      reply::unknown_operation(soap);
    else
      reply::from_gsoap_error(soap);
  }
  soap_send_fault(soap);
}

// Whether an operation may block where it is served now.
bool operation_blocks(const core::operation &op) {
  return op.where == core::runs::on_worker || (op.where == core::runs::from_model && !core::hooks::model_current());
}

// The steps that the HTTP request alone decides, before its body is
// parsed: true when they answered it. as: how its message is encapsulated.
bool answered_from_http(struct soap *ctx, const Request &req, std::string &out, const Settings &settings, bool throttle,
                        encapsulation &as) {
  ctx->version = 0;
  bool no_body = req.input.size() == req.body_offset;
  int received = soap_begin_recv(ctx);
  // The action a client names in its Content-Type is its own business:
  // never echoed into the answer's.
  ctx->action = nullptr;
  // A header line longer than gSOAP reads (an Authorization of kilobytes,
  // say) is the client's error, within the framing's bounds or not.
  if (received == SOAP_HDR) {
    out += http_answers::answer(http_answers::status::header_fields_too_large, !req.keep_alive);
    return true;
  }
  // No message at all gets an HTTP answer, never a fault (Core.xml
  // 5.8.2.4): the challenges to an HTTP Digest client's first request
  // (without credentials), else 400.
  if (no_body) {
    if (settings.authority != nullptr && settings.authority->digest != nullptr && http_auth::authorization(ctx) == nullptr)
      out += http_get::status_answer("401 Unauthorized", !req.keep_alive,
                                     http_get::challenge_fields(*settings.authority, false));
    else
      out += http_answers::answer(http_answers::status::bad_request, !req.keep_alive);
    return true;
  }
  // Digest credentials from an address that failed too often lately.
  if (throttle && settings.authority != nullptr && dispatch::answer_throttled(ctx, *settings.authority))
    return true;
  // A message in an encapsulation the daemon does not serve: 415.
  if ((as = encapsulation_of(req)) == encapsulation::other) {
    out += http_answers::answer(http_answers::status::unsupported_media_type, !req.keep_alive);
    return true;
  }
  if (received != SOAP_OK) {
    answer_error(ctx);
    return true;
  }
  return false;
}

} // namespace

Request from_http(http::Request &r, bool keep_alive, const std::string &peer, const std::string &local) {
  Request req;
  req.keep_alive = keep_alive;
  req.peer = peer;
  req.local = local;
  if (r.minor == 0)
    r.head.replace(r.head.find("HTTP/1.0\r\n"), 8, "HTTP/1.1");
  req.input = std::move(r.head);
  req.input.reserve(req.input.size() + r.body.size() + 64);
  req.input += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  req.input += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  req.body_offset = req.input.size();
  req.input += r.body;
  return req;
}

step begin(struct soap *ctx, const Request &req, std::string &out, const Settings &settings, Reached &at) {
  soap_io::begin(req.input, out, req.keep_alive);
  out.reserve(4096); // an answer of the usual size, without regrowing
  // The previous request's data went at the end of its serve.
  ctx->error = SOAP_OK;
  ctx->bufidx = ctx->buflen = 0;
  ctx->header = nullptr;
  ctx->fault = nullptr;
  ctx->keep_alive = req.keep_alive ? 1 : 0;
  g_strlcpy(ctx->host, req.peer.c_str(), sizeof ctx->host);
  const bool authorized = at.authorized;
  if (!authorized)
    at = Reached();

  std::string_view body(req.input.data() + req.body_offset, req.input.size() - req.body_offset);
  encapsulation as = encapsulation::other;
  if (answered_from_http(ctx, req, out, settings, !authorized, as))
    return step::answered;
  if (xml_budget::Verdict v = xml_budget::check(body, settings.xml); v != xml_budget::Verdict::ok) {
    // Refused before the parser spends its time on it.
    ctx->version = 2;
    reply::over_budget(ctx, v);
    soap_send_fault(ctx);
    return step::answered;
  }
  if (begin_envelope(ctx, as)) {
    if (ctx->error == 415)
      out += http_answers::answer(http_answers::status::unsupported_media_type, !req.keep_alive);
    else
      answer_error(ctx);
    return step::answered;
  }
  if (soap_peek_element(ctx) != SOAP_OK) {
    // No element that an operation could match.
    ctx->error = SOAP_NO_METHOD;
    answer_error(ctx);
    return step::answered;
  }
  // A stand-in for the operations authorizes by itself.
  if (!dispatch::reach(ctx, settings.dispatch != nullptr || authorized ? nullptr : settings.authority, at)) {
    answer_error(ctx);
    return step::answered;
  }
  at.blocks = operation_blocks(*at.op);
  at.authorized = true;
  return step::operation;
}

void finish(struct soap *ctx, const Request &req, const Settings &settings, const Reached &at) {
  kiv_create_soap_userdata(ctx);
  kiv_set_wsscheme_addr_userdata(ctx, scheme_address(req.local, settings.bound));
  int rc = settings.dispatch != nullptr ? settings.dispatch(ctx) : dispatch::serve_request(ctx, at);
  // A request parked is answered when it resumes; one that parked and
  // failed after all is answered now.
  bool parked = core::parking::pending();
  if (parked && ctx->error != SOAP_STOP) {
    core::parking::clear();
    parked = false;
  }
  if (!parked && rc != SOAP_OK && ctx->error != SOAP_OK && ctx->error < SOAP_STOP)
    answer_error(ctx, settings.dispatch == nullptr);
  kiv_free_soap_userdata(ctx);
}

void end(struct soap *ctx) {
  soap_destroy(ctx);
  soap_end(ctx);
  soap_io::end();
}

} // namespace kivd::serve
