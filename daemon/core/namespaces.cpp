// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's namespace table: the shared rows (the SOAP envelope, "env"
// and "ter", which the library's faults write, and the ONVIF prefixes) and
// the WS-Security and addressing prefixes of the daemon's own headers.
#include "onvifdH.h"

#include "namespace_rows.h"

SOAP_NMAC struct Namespace namespaces[] = {
    KIV_NAMESPACES_SOAP{"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
                        nullptr, nullptr},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr, nullptr},
    {"wsa5", "http://www.w3.org/2005/08/addressing", nullptr, nullptr},
    KIV_NAMESPACES_ONVIF{nullptr, nullptr, nullptr, nullptr},
};
