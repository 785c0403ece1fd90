/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The rows that the tree's namespace tables share, as two lists: the SOAP
// envelope's prefixes with the two the library's faults write ("env" and
// "ter"), and the ONVIF schema and service prefixes. A table is
//   { KIV_NAMESPACES_SOAP <rows of its own> KIV_NAMESPACES_ONVIF {nullptr, ...} }
// in that order, the order in which gSOAP declares the prefixes in an
// envelope.
#pragma once

// clang-format off
#define KIV_NAMESPACES_SOAP \
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr}, \
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/", nullptr}, \
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr}, \
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr}, \
    {"env", "http://www.w3.org/2003/05/soap-envelope", nullptr, nullptr}, \
    {"ter", "http://www.onvif.org/ver10/error", nullptr, nullptr},

#define KIV_NAMESPACES_ONVIF \
    {"tt", "http://www.onvif.org/ver10/schema", nullptr, nullptr}, \
    {"tds", "http://www.onvif.org/ver10/device/wsdl", nullptr, nullptr}, \
    {"tmd", "http://www.onvif.org/ver10/deviceIO/wsdl", nullptr, nullptr}, \
    {"trt", "http://www.onvif.org/ver10/media/wsdl", nullptr, nullptr}, \
    {"tr2", "http://www.onvif.org/ver20/media/wsdl", nullptr, nullptr}, \
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl", nullptr, nullptr}, \
    {"timg", "http://www.onvif.org/ver20/imaging/wsdl", nullptr, nullptr}, \
    {"tev", "http://www.onvif.org/ver10/events/wsdl", nullptr, nullptr}, \
    {"tan", "http://www.onvif.org/ver20/analytics/wsdl", nullptr, nullptr}, \
    {"trc", "http://www.onvif.org/ver10/recording/wsdl", nullptr, nullptr}, \
    {"trp", "http://www.onvif.org/ver10/replay/wsdl", nullptr, nullptr}, \
    {"tse", "http://www.onvif.org/ver10/search/wsdl", nullptr, nullptr}, \
    {"kiv", "urn:kivutil:records", nullptr, nullptr},
// clang-format on
