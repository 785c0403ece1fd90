// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/faults.h"

#include <ctime>

#include <glib.h>

#include "kivutil.h"
#include "onvifdH.h"
#include "services/event/subscriptions.h"

namespace kivd::event::fault {
namespace {

int build(struct soap *soap, bool by_sender, const char *subcode, const char *description) {
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree gchar *stamp = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");
  g_autofree gchar *text = g_markup_escape_text(description, -1);
  g_autofree gchar *detail =
      g_strdup_printf("<%s><wsrf-bf:Timestamp>%s</wsrf-bf:Timestamp><wsrf-bf:Description>%s</wsrf-bf:Description></%s>",
                      subcode, stamp, text, subcode);
  soap->version = 2;
  const char *copy = soap_strdup(soap, detail);
  if (copy == nullptr)
    return soap->error = SOAP_EOM;
  if (by_sender)
    soap_sender_fault_subcode(soap, subcode, description, copy);
  else
    soap_receiver_fault_subcode(soap, subcode, description, copy);
  return soap->error = SOAP_FAULT;
}

} // namespace

int sender(struct soap *soap, const char *subcode, const char *description) {
  return build(soap, true, subcode, description);
}

int receiver(struct soap *soap, const char *subcode, const char *description) {
  return build(soap, false, subcode, description);
}

int pull_messages(struct soap *soap) {
  g_autofree gchar *max_timeout = kiv_convert_seconds_to_xsd_duration(max_pull_timeout_s);
  g_autofree gchar *detail = g_strdup_printf(
      "<tev:PullMessagesFaultResponse><tev:MaxTimeout>%s</tev:MaxTimeout><tev:MaxMessageLimit>%d</tev:MaxMessageLimit>"
      "</tev:PullMessagesFaultResponse>",
      max_timeout, max_message_limit);
  soap->version = 2;
  const char *copy = soap_strdup(soap, detail);
  if (copy == nullptr)
    return soap->error = SOAP_EOM;
  soap_sender_fault_subcode(soap, "ter:InvalidArgVal", "The Timeout or the MessageLimit is out of range", copy);
  return soap->error = SOAP_FAULT;
}

} // namespace kivd::event::fault
