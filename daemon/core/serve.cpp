// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/serve.h"

#include <cstring>

#include <glib.h>

#include "core/http_answers.h"
#include "kivutil.h"
#include "core/hooks.h"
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

// gSOAP's soap_begin_serve answers its own faults for the envelope and the
// header; these steps are the same without that answer, so that every
// fault the client sees is an ONVIF one.
int begin_envelope(struct soap *soap) {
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
  at = Reached();

  std::string_view body(req.input.data() + req.body_offset, req.input.size() - req.body_offset);
  int received = soap_begin_recv(ctx);
  // Answered before the body is parsed: the probe of an HTTP Digest client
  // (no body, no credentials), and Digest credentials from an address that
  // failed too often lately.
  if (settings.authority != nullptr && dispatch::answer_early(ctx, *settings.authority, body.empty()))
    return step::answered;
  // A header line longer than gSOAP reads (an Authorization of kilobytes,
  // say) is the client's error, within the framing's bounds or not.
  if (received == SOAP_HDR) {
    out += http_answers::answer(http_answers::status::header_fields_too_large, !req.keep_alive);
    return step::answered;
  }
  // NOLINTNEXTLINE(bugprone-branch-clone): a request and an envelope that gSOAP refuses are answered alike.
  if (received != SOAP_OK) {
    answer_error(ctx);
    return step::answered;
  }
  if (xml_budget::Verdict v = xml_budget::check(body, settings.xml); v != xml_budget::Verdict::ok) {
    // Refused before the parser spends its time on it.
    ctx->version = 2;
    reply::over_budget(ctx, v);
    soap_send_fault(ctx);
    return step::answered;
  }
  if (begin_envelope(ctx)) {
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
  if (!dispatch::reach(ctx, settings.dispatch != nullptr ? nullptr : settings.authority, at)) {
    answer_error(ctx);
    return step::answered;
  }
  at.blocks = operation_blocks(*at.op);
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
