// SPDX-License-Identifier: LGPL-2.1-or-later
// Builds an ONVIF fault with kivutil in a context whose serializers and
// namespace table this program generated itself from the installed
// interface files, reads it back from the record and from the XML that the
// program's own serializer writes.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "soapH.h"
#include <kivutil.h>

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"env", "http://www.w3.org/2003/05/soap-envelope", nullptr, nullptr},
    {"ter", "http://www.onvif.org/ver10/error", nullptr, nullptr},
    {"tt", "http://www.onvif.org/ver10/schema", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

static int failures;

static void expect(bool ok, const std::string &what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok)
    failures++;
}

static std::string str(const char *s) { return s != nullptr ? s : "(null)"; }

int main() {
  // A SOAP 1.2 context, as the daemon's is once it has read a request.
  struct soap *soap = soap_new1(SOAP_XML_INDENT);
  soap_set_version(soap, 2);
  soap_fault_device_management(soap, ONVIF_FAULT_DM_INVALID_HOSTNAME, "name has a blank");

  // The record, as the program's generated header lays it out.
  const SOAP_ENV__Fault *fault = soap->fault;
  expect(fault != nullptr && fault->SOAP_ENV__Code != nullptr && fault->SOAP_ENV__Code->SOAP_ENV__Subcode != nullptr &&
             fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode != nullptr,
         "the fault has a code with two levels of subcodes");
  if (failures == 0) {
    const SOAP_ENV__Code *sub = fault->SOAP_ENV__Code->SOAP_ENV__Subcode;
    expect(str(sub->SOAP_ENV__Value) == "ter:InvalidArgVal", "subcode " + str(sub->SOAP_ENV__Value));
    expect(str(sub->SOAP_ENV__Subcode->SOAP_ENV__Value) == "ter:InvalidHostname",
           "second-level subcode " + str(sub->SOAP_ENV__Subcode->SOAP_ENV__Value));
    expect(fault->SOAP_ENV__Reason != nullptr && str(fault->SOAP_ENV__Reason->SOAP_ENV__Text) == "Invalid name",
           "reason \"Invalid name\"");
  }

  // The library's own read-back of the same fault.
  char *code = nullptr, *subcode = nullptr, *subsubcode = nullptr, *reason = nullptr;
  xsoap_get_soap_fault_message(soap, &code, &subcode, &subsubcode, &reason);
  expect(str(code) == "SOAP-ENV:Sender" && str(subcode) == "ter:InvalidArgVal" &&
             str(subsubcode) == "ter:InvalidHostname" && str(reason) == "Invalid name",
         "xsoap_get_soap_fault_message: " + str(code) + " " + str(subcode) + " " + str(subsubcode) + " " + str(reason));
  g_free(code);
  g_free(subcode);
  g_free(subsubcode);
  g_free(reason);

  // The XML of the record, written by this program's generated serializer.
  std::ostringstream xml;
  soap->os = &xml;
  soap_begin_send(soap);
  soap_serialize_SOAP_ENV__Fault(soap, soap->fault);
  bool written = soap_put_SOAP_ENV__Fault(soap, soap->fault, "SOAP-ENV:Fault", nullptr) == SOAP_OK &&
                 soap_end_send(soap) == SOAP_OK;
  soap->os = nullptr;
  const std::string text = xml.str();
  std::printf("%s\n", text.c_str());
  expect(written, "the fault serializes");
  for (const char *part : {">ter:InvalidHostname<", ">Invalid name<", "<SOAP-ENV:Text>name has a blank</SOAP-ENV:Text>"})
    expect(text.find(part) != std::string::npos, std::string("the XML holds ") + part);

  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return failures == 0 ? 0 : 1;
}
