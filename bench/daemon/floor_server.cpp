// SPDX-License-Identifier: LGPL-2.1-or-later
// The floor for the daemon's speed: the plainest gSOAP server that answers
// GetSystemDateAndTime. One thread per kept-alive connection; gSOAP's own
// HTTP handling, XML parsing of the request and serialization of the answer
// with generated code and the daemon's namespace table, so that its answer
// is the daemon's byte for byte but for the date and time values
// (bench/daemon/run checks that). Whatever the daemon spends beyond this is
// its own cost.
//   bench-daemon-floor PORT [ANSWER-FILE]
// With ANSWER-FILE it parses the request as above but sends the file (an
// answer captured from the daemon) instead of serializing one: the older,
// lower floor, without gSOAP's serializer.
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "floorH.h"

// The daemon's namespace table (daemon/namespaces.cpp, linked in).
extern SOAP_NMAC struct Namespace namespaces[];

namespace {

std::string captured;

void serve(struct soap *ctx) {
  soap_serve(ctx);
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
}

tt__DateTime *date_time(struct soap *soap, const struct tm &t) {
  auto *dt = soap_new_tt__DateTime(soap);
  dt->Time = soap_new_tt__Time(soap);
  dt->Date = soap_new_tt__Date(soap);
  dt->Time->Hour = t.tm_hour;
  dt->Time->Minute = t.tm_min;
  dt->Time->Second = t.tm_sec;
  dt->Date->Year = t.tm_year + 1900;
  dt->Date->Month = t.tm_mon + 1;
  dt->Date->Day = t.tm_mday;
  return dt;
}

} // namespace

int __tds__GetSystemDateAndTime(struct soap *soap, struct _tds__GetSystemDateAndTime *,
                                struct _tds__GetSystemDateAndTimeResponse *response) {
  if (!captured.empty()) {
    // The request has been read and parsed; the answer goes out as captured.
    if (soap->fsend(soap, captured.data(), captured.size()) != SOAP_OK)
      return soap->error = SOAP_EOF;
    return SOAP_STOP;
  }
  time_t now = time(nullptr);
  struct tm utc = {}, local = {};
  gmtime_r(&now, &utc);
  localtime_r(&now, &local);
  // The zone as a POSIX TZ string, written as the daemon writes it.
  const char *abbrev = local.tm_zone;
  bool letters = abbrev != nullptr && strlen(abbrev) >= 3;
  for (const char *c = abbrev; letters && *c != '\0'; c++)
    letters = g_ascii_isalpha(*c);
  long west = -local.tm_gmtoff;
  char tz[64];
  int n = snprintf(tz, sizeof tz, "%s%s%ld", letters ? abbrev : "<LT>", west < 0 ? "-" : "", labs(west) / 3600);
  if (labs(west) % 3600 != 0)
    snprintf(tz + n, sizeof tz - n, ":%02ld", (labs(west) % 3600) / 60);

  auto *sdt = soap_new_tt__SystemDateTime(soap);
  sdt->DateTimeType = tt__SetDateTimeType__Manual;
  sdt->DaylightSavings = local.tm_isdst > 0;
  sdt->TimeZone = soap_new_tt__TimeZone(soap);
  sdt->TimeZone->TZ = soap_strdup(soap, tz);
  sdt->UTCDateTime = date_time(soap, utc);
  sdt->LocalDateTime = date_time(soap, local);
  response->SystemDateAndTime = sdt;
  return SOAP_OK;
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: bench-daemon-floor PORT [ANSWER-FILE]\n");
    return 2;
  }
  if (argc == 3) {
    gchar *contents = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(argv[2], &contents, &len, nullptr) || len == 0) {
      fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
    captured.assign(contents, len);
    g_free(contents);
  }

  struct soap *master = soap_new1(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING);
  soap_set_namespaces(master, namespaces);
  master->bind_flags = SO_REUSEADDR;
  master->max_keep_alive = 1000; // as the daemon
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
    ctx->master = SOAP_INVALID_SOCKET; // the listening socket stays the master's
    master->socket = SOAP_INVALID_SOCKET;
    std::thread(serve, ctx).detach();
  }
}
