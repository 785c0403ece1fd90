// The floor for the daemon's speed: the plainest gSOAP server that answers
// GetSystemDateAndTime. One thread per kept-alive connection, gSOAP's own
// HTTP and XML parsing of the request with generated code, and as answer the
// bytes the daemon gave to the same request, captured once (bench/daemon/run
// passes them in). Whatever the daemon spends beyond this is its own cost.
//   bench-daemon-floor PORT ANSWER-FILE
#include <glib.h>

#include <cstdio>
#include <string>
#include <thread>

#include "floor.nsmap"
#include "floorH.h"

namespace {

std::string answer;

void serve(struct soap *ctx) {
  soap_serve(ctx);
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}

} // namespace

int __tds__GetSystemDateAndTime(struct soap *soap, struct _tds__GetSystemDateAndTime *,
                                struct _tds__GetSystemDateAndTimeResponse *) {
  // The request has been read and parsed; the answer goes out as captured.
  if (soap->fsend(soap, answer.data(), answer.size()) != SOAP_OK)
    return soap->error = SOAP_EOF;
  return SOAP_STOP;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench-daemon-floor PORT ANSWER-FILE\n");
    return 2;
  }
  gchar *contents = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(argv[2], &contents, &len, nullptr)) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  answer.assign(contents, len);
  g_free(contents);

  struct soap *master = soap_new1(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING);
  soap_set_namespaces(master, namespaces);
  master->bind_flags = SO_REUSEADDR;
  master->max_keep_alive = 1000;  // as the daemon
  if (!soap_valid_socket(soap_bind(master, "127.0.0.1", atoi(argv[1]), 512))) {
    soap_print_fault(master, stderr);
    return 1;
  }
  printf("floor serving on 127.0.0.1:%s\n", argv[1]);
  fflush(stdout);
  for (;;) {
    if (!soap_valid_socket(soap_accept(master)))
      continue;
    struct soap *ctx = soap_copy(master);
    if (ctx == nullptr) {
      soap_force_closesock(master);
      continue;
    }
    ctx->master = SOAP_INVALID_SOCKET;  // the listening socket stays the master's
    master->socket = SOAP_INVALID_SOCKET;
    std::thread(serve, ctx).detach();
  }
}
