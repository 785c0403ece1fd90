// SPDX-License-Identifier: LGPL-2.1-or-later
// gSOAP's own errors as generic ONVIF faults, and the parts of a fault read
// back as strings.
#include <glib.h>

#include "onvifH.h"

#include "common/log.h"
#include "soap/faults.h"

namespace {

// What the detail of a translated fault says.
enum class detail_form {
  row_default,     // the row's own detail
  validation,      // the validation text for the description
  validation_id,   // the same, followed by the context's id
  must_understand, // the mustUnderstand text with the context's tag
};

struct translation {
  int error;
  int row;
  detail_form form;
  const char *description;
};

constexpr translation translations[] = {
    {SOAP_TAG_MISMATCH, ONVIF_FAULT_GENERIC_TAG_MISMATCH, detail_form::validation, "tag name or namespace mismatch"},
    {SOAP_TYPE, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, detail_form::validation, "data type mismatch"},
    {SOAP_SYNTAX_ERROR, ONVIF_FAULT_GENERIC_WELL_FORMED, detail_form::row_default, nullptr},
    {SOAP_NO_TAG, ONVIF_FAULT_GENERIC_TAG, detail_form::row_default, nullptr},
    {SOAP_IOB, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, detail_form::row_default, nullptr},
    {SOAP_MUSTUNDERSTAND, ONVIF_FAULT_GENERIC_MUST_UNDERSTAND, detail_form::must_understand, nullptr},
    {SOAP_NAMESPACE, ONVIF_FAULT_GENERIC_NAMESPACE, detail_form::validation, "namespace error"},
    {SOAP_EOM, ONVIF_FAULT_GENERIC_OUT_OF_MEMORY, detail_form::row_default, nullptr},
    {SOAP_MOE, ONVIF_FAULT_GENERIC_OUT_OF_MEMORY, detail_form::row_default, nullptr},
    {SOAP_NULL, ONVIF_FAULT_GENERIC_ACTION, detail_form::validation, "nil not allowed"},
    {SOAP_DUPLICATE_ID, ONVIF_FAULT_GENERIC_ACTION, detail_form::validation_id, "multiple definitions of id"},
    {SOAP_MISSING_ID, ONVIF_FAULT_GENERIC_ACTION, detail_form::validation_id, "missing id for ref"},
    {SOAP_HREF, ONVIF_FAULT_GENERIC_ACTION, detail_form::validation_id, "incompatible object type ref/id pair"},
    {SOAP_VERSIONMISMATCH, ONVIF_FAULT_GENERIC_VERSION_MISMATCH, detail_form::row_default, nullptr},
    {SOAP_DATAENCODINGUNKNOWN, ONVIF_FAULT_GENERIC_DATA_ENCODING_UNKNOWN, detail_form::row_default, nullptr},
    {SOAP_REQUIRED, ONVIF_FAULT_GENERIC_MISSING_ATTR, detail_form::validation, "missing required attribute"},
    {SOAP_PROHIBITED, ONVIF_FAULT_GENERIC_PROHIB_ATTR, detail_form::validation, "prohibited attribute present"},
    {SOAP_OCCURS, ONVIF_FAULT_GENERIC_INVALID_ARGS, detail_form::validation, "occurrence violation"},
    {SOAP_LENGTH, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, detail_form::validation, "content range or length violation"},
};
// Every error not listed, no error and end of file included.
constexpr translation fallback = {0, ONVIF_FAULT_GENERIC_ACTION, detail_form::row_default, nullptr};

constexpr size_t text_size = 256;

const translation &translate(int error) {
  for (const translation &t : translations)
    if (t.error == error)
      return t;
  return fallback;
}

// "Validation constraint violation: ..." in the context, cut to 255
// characters; NULL without memory.
char *validation_fault_text(struct soap *soap, const char *description, const char *suffix) {
  auto *text = static_cast<char *>(soap_malloc(soap, text_size));
  if (text == nullptr)
    return nullptr;
  if (suffix == nullptr)
    suffix = "";
  if (soap->tag[0] != '\0')
    g_snprintf(text, text_size, "Validation constraint violation: %s%s in element %s", description, suffix, soap->tag);
  else
    g_snprintf(text, text_size, "Validation constraint violation: %s%s", description, suffix);
  return text;
}

char *must_understand_text(struct soap *soap) {
  auto *text = static_cast<char *>(soap_malloc(soap, text_size));
  if (text == nullptr)
    return nullptr;
  g_snprintf(text, text_size, "The data in element '%s' must be understood but cannotbe handled", soap->tag);
  return text;
}

void copy_out(char **out, const char *value) {
  if (out != nullptr)
    *out = g_strdup(value);
}

} // namespace

extern "C" {

KIV_EXPORT void soap_fault_gsoap_to_onvif(struct soap *soap) noexcept {
  KIV_RETURN_IF_FAIL(soap != NULL);
  if (soap->error == SOAP_FAULT)
    return;
  // gSOAP's own call also rebinds the envelope prefixes of a context that
  // parsed a SOAP 1.1 request, so the fault goes out in a 1.2 envelope. It
  // leaves the version alone on a context without a namespace table.
  // It also clears the encoding style, which is not the translation's to change.
  const char *encoding_style = soap->encodingStyle;
  soap_set_version(soap, 2);
  soap->version = 2;
  soap->encodingStyle = encoding_style;
  const translation &t = translate(soap->error);
  const char *detail = nullptr;
  switch (t.form) {
  case detail_form::row_default: break;
  case detail_form::validation: detail = validation_fault_text(soap, t.description, nullptr); break;
  case detail_form::validation_id: detail = validation_fault_text(soap, t.description, soap->id); break;
  case detail_form::must_understand: detail = must_understand_text(soap); break;
  }
  soap_fault_generic(soap, t.row, detail);
}

KIV_EXPORT void xsoap_get_soap_fault_message(struct soap *soap, char **code, char **subcode, char **subsubcode,
                                             char **reason) noexcept {
  KIV_RETURN_IF_FAIL(soap != NULL);
  const struct SOAP_ENV__Fault *fault = soap->fault;
  if (fault == nullptr || fault->SOAP_ENV__Code == nullptr || fault->SOAP_ENV__Code->SOAP_ENV__Value == nullptr)
    return;
  copy_out(code, fault->SOAP_ENV__Code->SOAP_ENV__Value);
  const struct SOAP_ENV__Code *first = fault->SOAP_ENV__Code->SOAP_ENV__Subcode;
  if (first != nullptr) {
    if (first->SOAP_ENV__Value != nullptr)
      copy_out(subcode, first->SOAP_ENV__Value);
    const struct SOAP_ENV__Code *second = first->SOAP_ENV__Subcode;
    if (second != nullptr && second->SOAP_ENV__Value != nullptr)
      copy_out(subsubcode, second->SOAP_ENV__Value);
  }
  if (fault->SOAP_ENV__Reason != nullptr && fault->SOAP_ENV__Reason->SOAP_ENV__Text != nullptr)
    copy_out(reason, fault->SOAP_ENV__Reason->SOAP_ENV__Text);
}

} // extern "C"
