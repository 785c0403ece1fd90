/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A SOAP 1.2 context per test and a plain view of the fault it holds.
#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/soap_holders.h"
#include "kivtest.h"
#include "kivutil.h"
#include "onvifH.h"

// A gSOAP context in SOAP 1.2 mode, as the daemon uses for ONVIF traffic.
class Context {
public:
  Context() : soap_(xsoap_new()) {
    if (soap_)
      soap_->version = 2;
  }
  struct soap *get() const {
    return soap_.get();
  }

private:
  kiv::soap_unique soap_;
};

// The context's fault as strings: every code level from the top down, the
// reason and the raw detail content.
struct FaultView {
  bool present = false;
  std::vector<std::string> codes;
  std::optional<std::string> reason;
  std::optional<std::string> detail;
  bool operator==(const FaultView &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const FaultView &f) {
  if (!f.present)
    return os << "(no fault)";
  os << "codes [";
  for (const std::string &c : f.codes)
    os << " " << c;
  os << " ] reason " << (f.reason ? "\"" + *f.reason + "\"" : "(none)");
  return os << " detail " << (f.detail ? "\"" + *f.detail + "\"" : "(none)");
}

inline FaultView read_fault(struct soap *soap) {
  FaultView view;
  const struct SOAP_ENV__Fault *fault = soap->fault;
  if (fault == nullptr)
    return view;
  view.present = true;
  for (const struct SOAP_ENV__Code *c = fault->SOAP_ENV__Code; c != nullptr; c = c->SOAP_ENV__Subcode)
    view.codes.push_back(c->SOAP_ENV__Value != nullptr ? c->SOAP_ENV__Value : "(null)");
  if (fault->SOAP_ENV__Reason != nullptr && fault->SOAP_ENV__Reason->SOAP_ENV__Text != nullptr)
    view.reason = fault->SOAP_ENV__Reason->SOAP_ENV__Text;
  if (fault->SOAP_ENV__Detail != nullptr)
    view.detail = fault->SOAP_ENV__Detail->__any != nullptr ? fault->SOAP_ENV__Detail->__any : "(null)";
  return view;
}

// The detail element that carries text.
inline std::string text_element(const std::string &text) { return "<SOAP-ENV:Text>" + text + "</SOAP-ENV:Text>"; }
