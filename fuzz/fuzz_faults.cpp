// SPDX-License-Identifier: LGPL-2.1-or-later
// Faults built from outside text: gSOAP's error translation with arbitrary
// element tag and id text, and a service fault with an arbitrary detail.
// What gSOAP sends must stay well-formed XML with no element of the
// sender's making.
#include <cstring>
#include <set>
#include <string>

#include "common/soap_holders.h"
#include "fuzz.h"
#include "kivutil.h"
#include "onvifH.h"
#include "sent_fault.h"

namespace {

void copy_field(char (&to)[SOAP_TAGLEN], const std::string &from) {
  size_t n = std::min(from.size(), sizeof to - 1);
  memcpy(to, from.data(), n);
  to[n] = '\0';
}

// The elements of a SOAP 1.2 fault envelope; anything else was injected.
const std::set<std::string> fault_elements = {
    "SOAP-ENV:Envelope", "SOAP-ENV:Header", "SOAP-ENV:Body",   "SOAP-ENV:Fault", "SOAP-ENV:Code",
    "SOAP-ENV:Subcode",  "SOAP-ENV:Value",  "SOAP-ENV:Reason", "SOAP-ENV:Text",  "SOAP-ENV:Detail",
};

void start_element(GMarkupParseContext *, const gchar *name, const gchar **, const gchar **, gpointer, GError **) {
  KIV_FUZZ_CHECK(fault_elements.count(name) == 1);
}

void check_well_formed(const std::string &xml) {
  KIV_FUZZ_CHECK(!xml.empty());
  // GMarkup lets control characters pass; XML 1.0 has no place for them.
  for (char c : xml)
    KIV_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r');
  static const GMarkupParser parser = {start_element, nullptr, nullptr, nullptr, nullptr};
  GMarkupParseContext *ctx = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  bool ok = g_markup_parse_context_parse(ctx, xml.data(), static_cast<gssize>(xml.size()), &error) &&
            g_markup_parse_context_end_parse(ctx, &error);
  g_markup_parse_context_free(ctx);
  if (!ok)
    fprintf(stderr, "fuzz: not well-formed: %s\n%s\n", error->message, xml.c_str());
  KIV_FUZZ_CHECK(ok);
}

} // namespace

KIV_FUZZ_TARGET(input) {
  if (input.empty())
    return;
  // Byte 0: the gSOAP error (-8 to 55, every mapped code and some beyond),
  // or, with its top bit set, a service fault with the detail field.
  unsigned char selector = static_cast<unsigned char>(input[0]);
  std::string_view rest = input.substr(1);
  std::string tag = kivfuzz::take_field(rest);
  std::string id = kivfuzz::take_field(rest);
  std::string detail = kivfuzz::take_field(rest);

  kiv::soap_unique context(xsoap_new());
  struct soap *soap = context.get();
  KIV_FUZZ_CHECK(soap != nullptr);
  soap->version = 2;
  // Every error but SOAP_FAULT (a fault already in place) gives a fault.
  bool expect_fault = true;
  if (selector & 0x80) {
    soap_fault_ptz_service(soap, ONVIF_FAULT_PTZ_NO_PROFILE, detail.c_str());
  } else {
    copy_field(soap->tag, tag);
    copy_field(soap->id, id);
    soap->error = static_cast<int>(selector % 64) - 8;
    expect_fault = soap->error != SOAP_FAULT;
    soap_fault_gsoap_to_onvif(soap);
  }
  char *code = nullptr, *subcode = nullptr, *subsubcode = nullptr, *reason = nullptr;
  xsoap_get_soap_fault_message(soap, &code, &subcode, &subsubcode, &reason);
  if (expect_fault)
    KIV_FUZZ_CHECK(code != nullptr && reason != nullptr);
  else
    KIV_FUZZ_CHECK(soap->fault == nullptr && code == nullptr);
  g_free(code);
  g_free(subcode);
  g_free(subsubcode);
  g_free(reason);
  if (soap->fault != nullptr)
    check_well_formed(kivtest::sent_fault(soap));
  context.reset();
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings == 0 && kivfuzz::logs().user == 0);
}
