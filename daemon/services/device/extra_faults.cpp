// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/device/extra_faults.h"

#include "kivutil.h"
#include "onvifdH.h"

namespace kivd::device {

// Has the library raise the fault of a table row, then edits that fault in place: it finds the
// innermost code, gives it the new subcode and replaces the reason text. The result code is stored
// in soap->error as well as returned, so a handler can return the call's value directly.
int fault_with_subcode(struct soap *soap, int row, const char *subcode, const char *reason) {
  soap_fault_device_management(soap, row, "");
  SOAP_ENV__Fault *fault = soap->fault;
  SOAP_ENV__Code *code = fault != nullptr ? fault->SOAP_ENV__Code : nullptr;
  // Codes nest, each holding the next as its Subcode. With Code > Subcode > Subcode the loop takes
  // two steps and stops at the one that has no child. A fault without subcodes stops at once, and
  // its top code is the one overwritten.
  while (code != nullptr && code->SOAP_ENV__Subcode != nullptr)
    code = code->SOAP_ENV__Subcode;
  // Both strings are duplicated before the fault is touched, so when either allocation fails the
  // function returns SOAP_EOM with the row's own subcode and reason still in place.
  char *value = xsoap_strdup(soap, subcode);
  char *text = xsoap_strdup(soap, reason);
  // A null code also stands for a missing fault, so past this check fault can be dereferenced.
  if (code == nullptr || value == nullptr || text == nullptr)
    return soap->error = SOAP_EOM;
  code->SOAP_ENV__Value = value;
  if (fault->SOAP_ENV__Reason != nullptr)
    fault->SOAP_ENV__Reason->SOAP_ENV__Text = text;
  return soap->error = SOAP_FAULT;
}

} // namespace kivd::device
