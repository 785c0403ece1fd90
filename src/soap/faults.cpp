// SPDX-License-Identifier: LGPL-2.1-or-later
// Construction of ONVIF SOAP 1.2 faults from the constant fault tables. One
// builder serves every table: the row's kind says who builds the code
// (gSOAP for Sender and Receiver, the library for the envelope codes), and a
// row with a second-level subcode gets that level hung below gSOAP's first.
#include <cstring>
#include <string_view>

#include "onvifH.h"

#include "common/log.h"
#include "soap/faults.h"

namespace kiv {
namespace {

constexpr std::string_view text_open = "<SOAP-ENV:Text>";
constexpr std::string_view text_close = "</SOAP-ENV:Text>";

// Code values of the kinds that the library builds itself, by kind.
constexpr const char *envelope_codes[] = {
    "env:VersionMismatch",
    "env:MustUnderstand",
    "env:DataEncodingUnknown",
};
static_assert(ONVIF_FAULT_KIND_VERSION_MISMATCH == 0 && ONVIF_FAULT_KIND_DATA_ENCODING_UNKNOWN == 2);

// The detail is raw XML, and its text may quote what a client sent: markup
// characters are written as entities so that the text stays text. Quotes
// need none: the text is element content, never an attribute value. What
// XML cannot carry at all (control characters other than tab and line
// breaks, bytes that are no UTF-8, U+FFFE and U+FFFF) becomes '?', so that
// the fault stays well-formed whatever the client sent. The text is handed
// to emit piece by piece, so that it can be measured and then written.
template <typename Emit>
void xml_text(std::string_view text, Emit emit) {
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      switch (c) {
      case '&': emit("&amp;"); break;
      case '<': emit("&lt;"); break;
      case '>': emit("&gt;"); break;
      default: emit((c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? text.substr(0, 1) : "?");
      }
      text.remove_prefix(1);
      continue;
    }
    gunichar u = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
      emit("?");
      text.remove_prefix(1);
      continue;
    }
    size_t len = static_cast<unsigned char>(g_utf8_skip[c]);
    emit(u == 0xfffe || u == 0xffff ? "?" : text.substr(0, len));
    text.remove_prefix(len);
  }
}

char *append(char *out, std::string_view s) {
  memcpy(out, s.data(), s.size());
  return out + s.size();
}

// The detail element for the fault in the context, or NULL for none: the
// caller's text when given ("" meaning no detail), else the row's. The
// escaped text is measured first and written straight into one block of
// the context, so that no memory for it means no detail.
char *build_fault_detail(struct soap *soap, const char *row_detail, const char *caller_detail) {
  const char *source = caller_detail != nullptr ? caller_detail : row_detail;
  if (source == nullptr || *source == '\0')
    return nullptr;
  size_t size = text_open.size() + text_close.size() + 1;
  xml_text(source, [&](std::string_view piece) { size += piece.size(); });
  auto *block = static_cast<char *>(xsoap_malloc0(soap, size));
  if (block == nullptr)
    return nullptr;
  char *out = append(block, text_open);
  xml_text(source, [&](std::string_view piece) { out = append(out, piece); });
  append(out, text_close);
  return block;
}

// gSOAP's fault calls fill in the fault that the context holds and keep
// what they do not set: the levels below the first subcode and a detail of
// a fault built earlier on the context. The new fault must not carry them.
void drop_earlier_fault_parts(struct SOAP_ENV__Fault *fault) {
  if (fault == nullptr)
    return;
  fault->detail = nullptr;
  fault->SOAP_ENV__Detail = nullptr;
  if (fault->SOAP_ENV__Code != nullptr && fault->SOAP_ENV__Code->SOAP_ENV__Subcode != nullptr)
    fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode = nullptr;
}

// Sender and Receiver: gSOAP fills the context's fault with the code, the
// first-level subcode, the reason and the detail; the row's second-level
// subcode, if any, is hung below the first.
void build_coded_fault(struct soap *soap, const onvif_fault_entry &row, const char *caller_detail) {
  char *detail = build_fault_detail(soap, row.detail, caller_detail);
  drop_earlier_fault_parts(soap->fault);
  if (row.kind == ONVIF_FAULT_KIND_SENDER)
    soap_sender_fault_subcode(soap, row.subcode, row.reason, detail);
  else
    soap_receiver_fault_subcode(soap, row.subcode, row.reason, detail);

  if (row.subsubcode == nullptr)
    return;
  struct SOAP_ENV__Fault *fault = soap->fault;
  if (fault == nullptr || fault->SOAP_ENV__Code == nullptr || fault->SOAP_ENV__Code->SOAP_ENV__Subcode == nullptr)
    return;
  auto *second = static_cast<struct SOAP_ENV__Code *>(xsoap_malloc0(soap, sizeof(struct SOAP_ENV__Code)));
  if (second == nullptr)
    return;
  second->SOAP_ENV__Value = xsoap_strdup(soap, row.subsubcode);
  if (second->SOAP_ENV__Value == nullptr)
    return;
  fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode = second;
}

// VersionMismatch, MustUnderstand, DataEncodingUnknown: a new fault replaces
// whatever the context held; building stops at the first allocation failure.
void build_envelope_fault(struct soap *soap, const onvif_fault_entry &row, const char *caller_detail) {
  auto *fault = static_cast<struct SOAP_ENV__Fault *>(xsoap_malloc0(soap, sizeof(struct SOAP_ENV__Fault)));
  soap->fault = fault;
  if (fault == nullptr)
    return;
  auto *code = static_cast<struct SOAP_ENV__Code *>(xsoap_malloc0(soap, sizeof(struct SOAP_ENV__Code)));
  if (code == nullptr)
    return;
  fault->SOAP_ENV__Code = code;
  code->SOAP_ENV__Value = xsoap_strdup(soap, envelope_codes[row.kind]);
  if (code->SOAP_ENV__Value == nullptr)
    return;
  auto *reason = static_cast<struct SOAP_ENV__Reason *>(xsoap_malloc0(soap, sizeof(struct SOAP_ENV__Reason)));
  if (reason == nullptr)
    return;
  fault->SOAP_ENV__Reason = reason;
  // gSOAP only reads the reason; the constant is not copied.
  reason->SOAP_ENV__Text = const_cast<char *>(row.reason);
  char *text = build_fault_detail(soap, row.detail, caller_detail);
  if (text == nullptr)
    return;
  auto *detail = static_cast<struct SOAP_ENV__Detail *>(xsoap_malloc0(soap, sizeof(struct SOAP_ENV__Detail)));
  if (detail == nullptr)
    return;
  detail->__any = text;
  fault->SOAP_ENV__Detail = detail;
}

} // namespace

void build_fault(struct soap *soap, const fault_table &table, int index, const char *detail) noexcept {
  KIV_RETURN_IF_FAIL_AS(table.function, soap != NULL);
  const onvif_fault_entry *row;
  if (index >= 0 && static_cast<size_t>(index) < table.size) {
    row = &table.rows[index];
  } else {
    // A caller's mistake must still answer the client with a fault, never
    // with whatever the context holds; the internal error says so.
    KIV_WARNING("%s%s: fault index %d is outside its table of %zu rows, building the internal error fault",
                table.function, index, table.size);
    row = &onvif_fault_generic.rows[ONVIF_FAULT_GENERIC_INTERNAL_ERROR];
    detail = nullptr;
  }
  switch (row->kind) {
  case ONVIF_FAULT_KIND_SENDER:
  case ONVIF_FAULT_KIND_RECEIVER: build_coded_fault(soap, *row, detail); break;
  case ONVIF_FAULT_KIND_VERSION_MISMATCH:
  case ONVIF_FAULT_KIND_MUST_UNDERSTAND:
  case ONVIF_FAULT_KIND_DATA_ENCODING_UNKNOWN: build_envelope_fault(soap, *row, detail); break;
  default: break;
  }
}

} // namespace kiv

extern "C" {

KIV_EXPORT void soap_fault_generic(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_generic, fault, detail);
}

KIV_EXPORT void soap_fault_device_management(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_device_management, fault, detail);
}

KIV_EXPORT void soap_fault_media_service(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_media, fault, detail);
}

KIV_EXPORT void soap_fault_imaging_service(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_imaging, fault, detail);
}

KIV_EXPORT void soap_fault_analytics_service(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_analytics, fault, detail);
}

KIV_EXPORT void soap_fault_ptz_service(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_ptz, fault, detail);
}

KIV_EXPORT void soap_fault_rec_service(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_rec, fault, detail);
}

KIV_EXPORT void soap_fault_replay_service(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_replay, fault, detail);
}

KIV_EXPORT void soap_fault_rec_search_service(struct soap *soap, int fault, const char *detail) noexcept {
  kiv::build_fault(soap, kiv::onvif_fault_rec_search, fault, detail);
}

} // extern "C"
