// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's namespace table: the shared rows (the SOAP envelope, "env"
// and "ter", which the library's faults write, and the ONVIF prefixes) and
// the WS-Security and addressing prefixes of the daemon's own headers, the
// prefixes the services' interfaces declare beyond the shared ones (the
// WS-BaseNotification and topic prefixes of the event service, generated
// into service_list.h) and the WS-ResourceFramework faults' prefixes.
#include "onvifdH.h"

#include "namespace_rows.h"
#include "services/service_list.h"

SOAP_NMAC struct Namespace namespaces[] = {
    KIV_NAMESPACES_SOAP{"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
                        nullptr, nullptr},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr, nullptr},
    {"wsa5", "http://www.w3.org/2005/08/addressing", nullptr, nullptr},
    DAEMON_SERVICE_NAMESPACES{"wsrf-bf", "http://docs.oasis-open.org/wsrf/bf-2", nullptr, nullptr},
    {"wsrf-r", "http://docs.oasis-open.org/wsrf/r-2", nullptr, nullptr},
    KIV_NAMESPACES_ONVIF{nullptr, nullptr, nullptr, nullptr},
};
