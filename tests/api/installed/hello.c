/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A C program as a user of the installed library writes it: built with
 *   cc hello.c $(pkg-config --cflags --libs kivutil kivutil-onvif)
 * and run without any further path or flag. */
#include <stdio.h>
#include <string.h>

#include <kivutil.h>

static int failures;

static void expect(int ok, const char *what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok)
    failures++;
}

/* The library says why it refuses an argument in a line of GLib's log (at
 * warning level: a caller's input was wrong, not the library). Shown here
 * as part of the output, so that an expected refusal does not read as a
 * failure. */
static void show_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data) {
  (void)domain;
  (void)level;
  (void)data;
  printf("     the library logs why: %s\n", message);
}

int main(void) {
  g_log_set_default_handler(show_log, NULL);
  gint seconds = -1;
  expect(kiv_parse_xsd_duration("PT1M30S", &seconds) == 0 && seconds == 90,
         "kiv_parse_xsd_duration(\"PT1M30S\") is 90 s");
  seconds = 7;
  expect(kiv_parse_xsd_duration("P1Y", &seconds) == -2 && seconds == 7,
         "kiv_parse_xsd_duration(\"P1Y\") is -2, out value untouched");

  expect(kiv_validate_hostname("camera-1") == 0, "kiv_validate_hostname(\"camera-1\") accepts");
  expect(kiv_validate_hostname("-camera") == -1, "kiv_validate_hostname(\"-camera\") refuses");

  /* The context ends with the process: soap_end and soap_free are C++. */
  struct soap *soap = xsoap_new();
  expect(soap != NULL, "xsoap_new gives a context");
  if (soap != NULL) {
    kiv_create_soap_userdata(soap);
    kiv_set_wsscheme_addr_userdata(soap, g_strdup("http://192.0.2.10:8080"));
    gchar *url = kiv_util_build_http_url(soap, kiv_util_device_xaddr_path());
    expect(url != NULL && strcmp(url, "http://192.0.2.10:8080/onvif/device_service") == 0,
           "kiv_util_build_http_url joins the request's address and the device path");
    if (url != NULL)
      printf("     %s\n", url);
    g_free(url);
    kiv_free_soap_userdata(soap);
  }
  return failures == 0 ? 0 : 1;
}
