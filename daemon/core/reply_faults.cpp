// SPDX-License-Identifier: LGPL-2.1-or-later
// The server layer's faults, all built by the library from its tables.
#include "core/reply_faults.h"

#include <glib.h>

#include <cstring>

#include "kivutil.h"
#include "onvifdH.h"
#include "core/operations.h"

namespace kivd::reply {

void not_authorized(struct soap *soap) { soap_fault_generic(soap, ONVIF_FAULT_GENERIC_NOT_AUTHORIZED, nullptr); }

void not_understood(struct soap *soap) {
  const char *ns = soap_current_namespace_tag(soap, soap->tag);
  const char *colon = strchr(soap->tag, ':');
  auto *header = soap_new_SOAP_ENV__Header(soap);
  auto *block = soap_new_SOAP_ENV__NotUnderstood(soap);
  if (header == nullptr || block == nullptr)
    return;
  std::string qname = std::string(ns != nullptr ? "nu:" : "") + (colon != nullptr ? colon + 1 : soap->tag);
  block->qname = soap_strdup(soap, qname.c_str());
  block->xmlns__nu = ns != nullptr ? soap_strdup(soap, ns) : nullptr;
  header->SOAP_ENV__NotUnderstood = block;
  soap->header = header;
}

void unknown_operation(struct soap *soap) {
  // The request element that no operation matched: its namespace as the
  // message declared it, and its local name.
  const char *tag = soap->tag;
  const char *ns = soap_current_namespace_tag(soap, tag);
  const char *colon = strchr(tag, ':');
  const char *name = colon != nullptr ? colon + 1 : tag;
  if (ns != nullptr && operations::defined(ns, name))
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION_NOT_SUPPORTED, nullptr);
  else
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_UNKNOWN_ACTION, nullptr);
}

void too_large(struct soap *soap, unsigned long max_bytes) {
  g_autofree gchar *detail = g_strdup_printf("The request exceeds %lu bytes", max_bytes);
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_OPERATION_PROHIBITED, detail);
  // Answered with the HTTP status of its kind (RFC 9110, 15.5.14), the
  // fault still saying what the limit is.
  soap->error = 413;
}

void from_gsoap_error(struct soap *soap) {
  // An empty value where the schema wants a number or another simple type
  // (x="" of a PTZ vector, an empty Brightness) is a value the client got
  // wrong, as any other mismatch of its type: not an action that failed.
  if (soap->error == SOAP_EMPTY)
    soap->error = SOAP_TYPE;
  soap_fault_gsoap_to_onvif(soap);
  // The faults of the envelope-level kinds (version mismatch, mustUnderstand,
  // data encoding) leave gSOAP's own code in the context; the fault is
  // complete, so it is sent as built.
  soap->error = SOAP_FAULT;
}

} // namespace kivd::reply

namespace kivd::reply {

void over_budget(struct soap *soap, xml_budget::Verdict verdict) {
  if (verdict == xml_budget::Verdict::bad_reference) {
    soap->error = SOAP_SYNTAX_ERROR;
    from_gsoap_error(soap);
    return;
  }
  const char *what = verdict == xml_budget::Verdict::too_many_elements ? "elements" : "attributes";
  g_autofree gchar *detail = g_strdup_printf("The request has too many %s", what);
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_OPERATION_PROHIBITED, detail);
}

} // namespace kivd::reply
