/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What gSOAP sends for a context's fault, for the fault tests and the fault
// fuzz target.
#pragma once

#include <stdsoap2.h>
#include <string>

namespace kivtest {

// The fault gSOAP sends for the context, from the XML declaration on (the
// transport's header lines dropped); the whole text when it has none.
inline std::string sent_fault(struct soap *soap) {
  std::string out;
  soap->user = &out;
  soap->fsend = [](struct soap *s, const char *buf, size_t len) {
    static_cast<std::string *>(s->user)->append(buf, len);
    return SOAP_OK;
  };
  soap_send_fault(soap);
  soap->user = nullptr;
  size_t start = out.find("<?xml");
  return start == std::string::npos ? out : out.substr(start);
}

} // namespace kivtest
