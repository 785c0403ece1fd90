// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/faults.h"

#include <glib.h>

#include "services/context.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/event/subscriptions.h"

namespace kivd::event {
namespace {

// Writes a UTC time in seconds as XML Schema text: 86400 gives 1970-01-02T00:00:00Z. A time GLib
// cannot represent falls back to the start of 1970, so the result is never null; the caller frees
// it.
gchar *xsd_time(time_t t) {
  g_autoptr(GDateTime) d = g_date_time_new_from_unix_utc(t);
  return d != nullptr ? g_date_time_format(d, "%Y-%m-%dT%H:%M:%SZ") : g_strdup("1970-01-01T00:00:00Z");
}

// A receiver fault with subcode and the fault element as its detail: the
// base fault's timestamp and description, then extra (XML).
int build(struct soap *soap, const char *subcode, const char *description, const char *extra) {
  g_autofree gchar *stamp = xsd_time(camera_time());
  // Only the description is escaped. The subcode becomes an element name and extra is pasted in as
  // markup, so callers must pass both as well-formed XML.
  g_autofree gchar *text = g_markup_escape_text(description, -1);
  g_autofree gchar *detail =
      g_strdup_printf("<%s><wsrf-bf:Timestamp>%s</wsrf-bf:Timestamp><wsrf-bf:Description>%s</wsrf-bf:Description>%s</%s>",
                      subcode, stamp, text, extra, subcode);
  // Version 2 is gSOAP's mark for SOAP 1.2, the version that has fault subcodes, so it is set
  // before the fault is made.
  soap->version = 2;
  // The formatted detail is freed when this function returns, while the fault is written out
  // later, so a copy in the soap context is what the fault refers to.
  const char *copy = soap_strdup(soap, detail);
  if (copy == nullptr || reply_header(soap, fault::action) != SOAP_OK)
    return soap->error = SOAP_EOM;
  soap_receiver_fault_subcode(soap, subcode, description, copy);
  return soap->error = SOAP_FAULT;
}

} // namespace

// Returns a string of its own rather than the stored pointer, so a parked request can keep it for
// a later answer.
std::string message_id(struct soap *soap) {
  const auto *id = static_cast<const char *>(kiv_get_tev_userdata(soap));
  return id != nullptr ? id : "";
}

// Builds a fresh header in the soap context and installs it only when every field was copied. An
// empty relates_to leaves the RelatesTo field out.
int reply_header(struct soap *soap, const char *action, const std::string &relates_to) {
  auto *h = services::context_new<SOAP_ENV__Header>(soap);
  if (h == nullptr || (h->wsa5__Action = soap_strdup(soap, action)) == nullptr ||
      (!relates_to.empty() && (h->wsa5__RelatesTo = soap_strdup(soap, relates_to.c_str())) == nullptr))
    return soap->error = SOAP_EOM;
  soap->header = h;
  return SOAP_OK;
}

// For answers given while the request is still at hand: the MessageID is taken from the context. A
// later answer uses the other overload with the ID it kept.
int reply_header(struct soap *soap, const char *action) { return reply_header(soap, action, message_id(soap)); }

namespace fault {

int notification(struct soap *soap, const char *subcode, const char *description) {
  return build(soap, subcode, description, "");
}

// Both limits are formatted as child elements and travel as the extra markup of the common fault,
// after its timestamp and description.
int termination(struct soap *soap, const char *subcode, const char *description, time_t minimum, time_t maximum) {
  g_autofree gchar *min = xsd_time(minimum);
  g_autofree gchar *max = xsd_time(maximum);
  g_autofree gchar *extra =
      g_strdup_printf("<wsnt:MinimumTime>%s</wsnt:MinimumTime><wsnt:MaximumTime>%s</wsnt:MaximumTime>", min, max);
  return build(soap, subcode, description, extra);
}

// Does not go through build because this is a sender fault with another detail element. The limits
// come from the same constants that the subscriptions use, and the duration is in XML Schema form.
int pull_messages(struct soap *soap) {
  g_autofree gchar *max_timeout = kiv_convert_seconds_to_xsd_duration(max_pull_timeout_s);
  g_autofree gchar *detail = g_strdup_printf(
      "<tev:PullMessagesFaultResponse><tev:MaxTimeout>%s</tev:MaxTimeout><tev:MaxMessageLimit>%d</tev:MaxMessageLimit>"
      "</tev:PullMessagesFaultResponse>",
      max_timeout, max_message_limit);
  soap->version = 2;
  const char *copy = soap_strdup(soap, detail);
  if (copy == nullptr || reply_header(soap, action) != SOAP_OK)
    return soap->error = SOAP_EOM;
  soap_sender_fault_subcode(soap, "ter:InvalidArgVal", "The Timeout or the MessageLimit is out of range", copy);
  return soap->error = SOAP_FAULT;
}

// Success and a parked request pass through untouched. For any other code the header is set again,
// which replaces the one a fault helper may already have made with an equal one.
int answered(struct soap *soap, int rc) {
  // Parked (SOAP_STOP): its answer comes later, with its own header.
  if (rc != SOAP_OK && rc != SOAP_STOP && reply_header(soap, action) != SOAP_OK)
    return soap->error = SOAP_EOM;
  return rc;
}

} // namespace fault
} // namespace kivd::event
