/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Device-management faults that the library's table has no row for: a row's
// fault with its innermost subcode and reason replaced.
#pragma once

struct soap;

namespace kivd::device {

// Builds the fault of device-management row, with subcode (a QName such as
// "ter:NtpServerUndefined") in place of its innermost subcode and reason as
// its reason; returns SOAP_FAULT.
int fault_with_subcode(struct soap *soap, int row, const char *subcode, const char *reason);

} // namespace kivd::device
