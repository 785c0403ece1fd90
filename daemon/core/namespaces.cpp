// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's namespace table: the shared rows (the SOAP envelope, "env"
// and "ter", which the library's faults write, and the ONVIF prefixes) and
// the WS-Security and addressing prefixes of the daemon's own headers, and
// the WS-BaseNotification and topic prefixes of the event service.
#include "onvifdH.h"

#include "namespace_rows.h"

SOAP_NMAC struct Namespace namespaces[] = {
    KIV_NAMESPACES_SOAP{"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
                        nullptr, nullptr},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr, nullptr},
    {"wsa5", "http://www.w3.org/2005/08/addressing", nullptr, nullptr},
    {"wsnt", "http://docs.oasis-open.org/wsn/b-2", nullptr, nullptr},
    {"wstop", "http://docs.oasis-open.org/wsn/t-1", nullptr, nullptr},
    {"tns1", "http://www.onvif.org/ver10/topics", nullptr, nullptr},
    {"wsrf-bf", "http://docs.oasis-open.org/wsrf/bf-2", nullptr, nullptr},
    {"wsrf-r", "http://docs.oasis-open.org/wsrf/r-2", nullptr, nullptr},
    KIV_NAMESPACES_ONVIF{nullptr, nullptr, nullptr, nullptr},
};
