// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's GetSystemLog: the camera's system log through the
// system operations, as character data. The camera keeps no access log.
#include <glib.h>

#include <cstring>

#include "camera/link.h"
#include "services/device/device.h"
#include "holders.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

// The most of a log sent: its end, where the latest lines are.
constexpr size_t max_log_bytes = 256 * 1024;

} // namespace

int __tds__GetSystemLog(struct soap *soap, struct _tds__GetSystemLog *request,
                        struct _tds__GetSystemLogResponse *response) {
  if (request->LogType == tt__SystemLogType__Access) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_ACCESSLOG_UNAVAILABLE, nullptr);
    return SOAP_FAULT;
  }
  static char name[] = "system";
  // A main-loop command, which waits for the camera's answer.
  camera::link::Blocking blocking("ReadLogFile");
  kiv::gunique<> text(static_cast<gchar *>(kiv_read_log_file(name)));
  if (text == nullptr) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_SYSTEMLOG_UNAVAILABLE, nullptr);
    return SOAP_FAULT;
  }
  const char *start = text.get();
  if (size_t n = strlen(start); n > max_log_bytes) {
    start += n - max_log_bytes;
    // From the first whole line.
    if (const char *line = strchr(start, '\n'))
      start = line + 1;
  }
  // The log is the camera's: what is not UTF-8 is not sent as XML text.
  g_autofree gchar *valid = g_utf8_make_valid(start, -1);
  auto *log = static_cast<tt__SystemLog *>(xsoap_malloc0(soap, sizeof(tt__SystemLog)));
  if (log == nullptr || (log->String = xsoap_strdup(soap, valid)) == nullptr)
    return soap->error = SOAP_EOM;
  response->SystemLog = log;
  return SOAP_OK;
}
