#include "server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <glib.h>

#include "kivutil.h"
#include "onvifdH.h"
#include "reply_faults.h"

namespace server {
namespace {

Server *running_server = nullptr;

// Connection-level failures: the peer went away, stalled or spoke no HTTP
// we can answer; the connection is closed without a SOAP answer.
bool is_transport_error(int e) {
  return e == SOAP_EOF || e == SOAP_TCP_ERROR || e == SOAP_SSL_ERROR || e == SOAP_ZLIB_ERROR;
}

// HTTP-level refusals (a GET, PUT, DELETE, an unsupported method, an HTTP
// status) are answered by gSOAP with a plain HTTP error, not a SOAP fault.
bool is_http_error(int e) {
  return (e >= SOAP_GET_METHOD && e <= SOAP_HTTP_METHOD) || e == SOAP_HTTP_ERROR ||
         (e >= 100 && e < SOAP_STOP);
}

// The request's scheme, host and port, to which service paths are appended.
// The host comes from the client's Host header; anything but a plain host
// name or address with an optional port falls back to the bound address.
gchar *scheme_address(struct soap *soap, const std::string &bound) {
  const char *endpoint = soap->endpoint;
  const char *host = strstr(endpoint, "://");
  if (host != nullptr) {
    host += 3;
    size_t len = strcspn(host, "/");
    bool plain = len > 0 && len < 256;
    for (size_t i = 0; plain && i < len; i++)
      plain = g_ascii_isalnum(host[i]) || strchr(".-:[]", host[i]) != nullptr;
    if (plain)
      return g_strdup_printf("http://%.*s", static_cast<int>(len), host);
  }
  return g_strdup_printf("http://%s", bound.c_str());
}

// After refusing an oversized request, reads and drops what the client is
// still sending (bounded), so that closing does not reset the connection
// before the client has read the answer.
void drain_input(struct soap *soap) {
  if (!soap_valid_socket(soap->socket))
    return;
  shutdown(soap->socket, SHUT_WR);
  struct timeval tv = {0, 200000};
  setsockopt(soap->socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // At most 4 MiB and 2 seconds, however slowly the client sends.
  const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  char buf[16384];
  size_t total = 0;
  // A pause of the client (a busy machine) is no end: only its close, an
  // error, or either bound ends the drain.
  while (total < 4 * 1024 * 1024 && g_get_monotonic_time() < deadline) {
    ssize_t n = recv(soap->socket, buf, sizeof buf, 0);
    if (n > 0)
      total += static_cast<size_t>(n);
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      break;
  }
}

// Reading of one request: its size is limited here, and its body ends where
// its Content-Length says. gSOAP would read on into a kept-alive connection
// when a message is cut short and wait out the receive time-out; these hooks
// end the input at the body's end, so that a truncated message is answered
// at once as malformed. One worker thread serves one context at a time, so
// the state is per thread.
struct RequestInput {
  int (*parse)(struct soap *) = nullptr;
  size_t (*recv)(struct soap *, char *, size_t) = nullptr;
  ULONG64 max_bytes = 0;  // headers and body together
  ULONG64 total = 0;      // bytes of this request read so far
  bool oversized = false; // more than max_bytes were sent or announced
  bool bounded = false;   // a Content-Length was given
  ULONG64 remaining = 0;  // body bytes not yet read from the socket
  bool ended = false;     // the parser asked for more than the body held
};
thread_local RequestInput input;

int parse_http_header(struct soap *soap) {
  // A body that does not start as XML makes gSOAP look for another HTTP
  // header in it; within one request that is a malformed message.
  if (input.bounded) {
    input.ended = true;
    return soap->error = SOAP_SYNTAX_ERROR;
  }
  int rc = input.parse(soap);
  if (rc == SOAP_OK && soap->length > 0) {
    if (soap->length > input.max_bytes) {
      input.oversized = true;
      return soap->error = SOAP_EOM;
    }
    ULONG64 buffered = soap->buflen - soap->bufidx;
    input.bounded = true;
    input.remaining = soap->length > buffered ? soap->length - buffered : 0;
  }
  return rc;
}

size_t recv_limited(struct soap *soap, char *buf, size_t len) {
  if (input.oversized)
    return 0;
  if (input.bounded) {
    if (input.remaining == 0) {
      input.ended = true;
      return 0;
    }
    if (len > input.remaining)
      len = input.remaining;
  }
  size_t n = input.recv(soap, buf, len);
  if (input.total + n > input.max_bytes) {
    input.oversized = true;
    return 0;
  }
  input.total += n;
  if (input.bounded)
    input.remaining -= n;
  return n;
}

void limit_input(struct soap *soap, ULONG64 max_bytes) {
  input.parse = soap->fparse;
  input.recv = soap->frecv;
  input.max_bytes = max_bytes;
  soap->fparse = parse_http_header;
  soap->frecv = recv_limited;
}

// Before each request on a connection.
void reset_input() {
  input.total = 0;
  input.oversized = false;
  input.bounded = false;
  input.remaining = 0;
  input.ended = false;
}

// gSOAP's soap_begin_serve answers its own faults for the envelope and the
// header; these steps are the same without that answer, so that every
// fault the client sees is an ONVIF one.
int begin_request(struct soap *soap) {
  if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) ||
      soap_body_begin_in(soap))
    return soap->error;
  return SOAP_OK;
}

void answer_error(struct soap *soap) {
  int e = soap->error;
  // Reading stopped at the size limit, and the parser reported whatever it
  // then found missing; the real cause is the size.
  if (input.oversized) {
    soap->version = 2;
    reply::too_large(soap, static_cast<unsigned long>(input.max_bytes));
    soap_send_fault(soap);
    drain_input(soap);
    return;
  }
  // The message ended inside the XML: whatever the parser made of that, the
  // request was not well formed.
  if (input.ended && (e == SOAP_EOF || e == SOAP_NO_METHOD || e == SOAP_NO_TAG ||
                           (e >= SOAP_GET_METHOD && e <= SOAP_HTTP_METHOD)))
    e = soap->error = SOAP_SYNTAX_ERROR;
  if (is_transport_error(e)) {
    soap_closesock(soap);
    return;
  }
  if (!is_http_error(e)) {
    soap->version = 2;
    if (e == SOAP_NO_METHOD)
      reply::unknown_operation(soap);
    else
      reply::from_gsoap_error(soap);
  }
  soap_send_fault(soap);
}

} // namespace

Server::Server(const daemon_cfg::Config &config) : config_(config), verifier_(config.users) {}

Server::~Server() {
  stop();
  for (struct soap *ctx : contexts_)
    soap_free(ctx);
  if (master_ != nullptr) {
    soap_destroy(master_);
    soap_end(master_);
    soap_free(master_);
  }
}

bool Server::bind(std::string &error) {
  master_ = soap_new1(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING);
  if (master_ == nullptr) {
    error = "no memory for the gSOAP context";
    return false;
  }
  const daemon_cfg::Limits &l = config_.limits;
  master_->bind_flags = SO_REUSEADDR;
  master_->accept_timeout = 1;  // the acceptor looks at the stop flag every second
  master_->recv_timeout = l.recv_timeout;
  master_->send_timeout = l.send_timeout;
  master_->transfer_timeout = l.transfer_timeout;
  master_->maxlevel = l.max_depth;
  master_->maxlength = l.max_string;
  master_->maxoccurs = l.max_occurs;
  master_->max_keep_alive = l.max_keep_alive;
  if (!soap_valid_socket(soap_bind(master_, config_.address.c_str(), config_.port, 128))) {
    error = "cannot listen on " + config_.address + ":" + std::to_string(config_.port);
    return false;
  }
  struct sockaddr_storage sa = {};
  socklen_t len = sizeof sa;
  if (getsockname(master_->master, reinterpret_cast<struct sockaddr *>(&sa), &len) == 0) {
    if (sa.ss_family == AF_INET)
      port_ = ntohs(reinterpret_cast<struct sockaddr_in *>(&sa)->sin_port);
    else if (sa.ss_family == AF_INET6)
      port_ = ntohs(reinterpret_cast<struct sockaddr_in6 *>(&sa)->sin6_port);
  }
  return true;
}

void Server::start() {
  running_server = this;
  for (unsigned i = 0; i < config_.limits.workers; i++) {
    struct soap *ctx = soap_copy(master_);
    // The listening socket belongs to the master context alone.
    ctx->master = SOAP_INVALID_SOCKET;
    contexts_.push_back(ctx);
    active_.push_back(-1);
    workers_.emplace_back(&Server::worker_loop, this, i, ctx);
  }
  acceptor_ = std::thread(&Server::accept_loop, this);
}

void Server::stop() {
  if (stopping_.exchange(true))
    return;
  if (acceptor_.joinable())
    acceptor_.join();
  {
    // Wake the workers: idle ones leave at once, busy ones when their
    // connection, shut down here, fails; nobody waits out a time-out.
    std::lock_guard lock(mutex_);
    for (int fd : active_)
      if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    ready_.notify_all();
  }
  for (std::thread &t : workers_)
    t.join();
  workers_.clear();
  // Connections accepted but never served are closed unanswered.
  for (const Pending &p : queue_)
    close(p.socket);
  queue_.clear();
  running_server = nullptr;
}

void Server::accept_loop() {
  while (!stopping_) {
    SOAP_SOCKET s = soap_accept(master_);
    if (!soap_valid_socket(s))
      continue;  // the time-out, or a failed accept: look at the flag again
    master_->socket = SOAP_INVALID_SOCKET;
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_lock lock(mutex_);
    // A full queue stops accepting; further clients wait in the backlog.
    space_.wait(lock, [this] { return stopping_ || queue_.size() < config_.limits.queue; });
    if (stopping_) {
      close(s);
      break;
    }
    queue_.push_back({s, master_->host});
    ready_.notify_one();
  }
}

void Server::worker_loop(size_t index, struct soap *templ) {
  for (;;) {
    Pending p;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_)
        return;
      p = queue_.front();
      queue_.pop_front();
      active_[index] = p.socket;
      space_.notify_one();
    }
    // A fresh context per connection, copied from this worker's own
    // template: gSOAP keeps per-connection state that a reused context
    // would carry into the next connection.
    struct soap *ctx = soap_copy(templ);
    if (ctx == nullptr) {
      std::lock_guard lock(mutex_);
      active_[index] = -1;
      close(p.socket);
      continue;
    }
    limit_input(ctx, config_.limits.max_request_bytes);
    ctx->socket = p.socket;
    g_strlcpy(ctx->host, p.peer.c_str(), sizeof ctx->host);
    serve_connection(ctx);
    soap_destroy(ctx);
    soap_end(ctx);
    {
      std::lock_guard lock(mutex_);
      active_[index] = -1;
      soap_force_closesock(ctx);
    }
    soap_free(ctx);
  }
}

void Server::serve_connection(struct soap *ctx) {
  ctx->keep_alive = ctx->max_keep_alive + 1;
  do {
    if (ctx->keep_alive > 0 && ctx->max_keep_alive > 0)
      ctx->keep_alive--;
    soap_destroy(ctx);
    soap_end(ctx);
    reset_input();
    if (begin_request(ctx)) {
      if (ctx->error >= SOAP_STOP)
        continue;
      answer_error(ctx);
      return;
    }
    kiv_create_soap_userdata(ctx);
    kiv_set_wsscheme_addr_userdata(ctx, scheme_address(ctx, config_.address + ":" + std::to_string(port_)));
    bool failed = soap_serve_request(ctx) != SOAP_OK && ctx->error != SOAP_OK && ctx->error < SOAP_STOP;
    if (failed)
      answer_error(ctx);
    kiv_free_soap_userdata(ctx);
    if (failed)
      return;
  } while (ctx->keep_alive && !stopping_);
}

int begin_operation(struct soap *soap, const char *service, bool open) {
  kiv_set_wsservice_userdata(soap, g_strdup(service));
  struct _wsse__Security *sec = soap->header != nullptr ? soap->header->wsse__Security : nullptr;
  // The request's header is never echoed into the response.
  soap->header = nullptr;
  if (open)
    return SOAP_OK;

  wsse::Token tok = {};
  if (sec != nullptr && sec->UsernameToken != nullptr) {
    const _wsse__UsernameToken *t = sec->UsernameToken;
    tok.username = t->Username;
    tok.password = t->Password != nullptr ? t->Password->__item : nullptr;
    tok.password_type = t->Password != nullptr ? t->Password->Type : nullptr;
    tok.nonce = t->Nonce != nullptr ? t->Nonce->__item : nullptr;
    tok.nonce_encoding = t->Nonce != nullptr ? t->Nonce->EncodingType : nullptr;
    tok.created = t->wsu__Created;
  }
  wsse::Verdict v = running_server != nullptr ? running_server->verifier().check(tok, g_get_real_time() / G_USEC_PER_SEC)
                                              : wsse::Verdict::no_token;
  if (v == wsse::Verdict::accepted) {
    kiv_set_wssecurity_userdata(soap, g_strdup(tok.username));
    return SOAP_OK;
  }
  // The reason goes to the log, never to the client, and never a secret.
  g_info("request from %s not authorized: %s", soap->host, wsse::to_string(v));
  if (v == wsse::Verdict::cache_full)
    g_warning("the nonce cache is full; authenticated requests are refused until nonces expire");
  soap->version = 2;
  reply::not_authorized(soap);
  return SOAP_FAULT;
}

} // namespace server
