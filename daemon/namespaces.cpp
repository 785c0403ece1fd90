// The daemon's namespace table. "env" and "ter" are bound because the
// library's faults write QNames with them; "SOAP-ENV" wraps fault details.
#include "onvifdH.h"

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"env", "http://www.w3.org/2003/05/soap-envelope", nullptr, nullptr},
    {"ter", "http://www.onvif.org/ver10/error", nullptr, nullptr},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd", nullptr, nullptr},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", nullptr, nullptr},
    {"wsa5", "http://www.w3.org/2005/08/addressing", nullptr, nullptr},
    {"tt", "http://www.onvif.org/ver10/schema", nullptr, nullptr},
    {"tds", "http://www.onvif.org/ver10/device/wsdl", nullptr, nullptr},
    {"tmd", "http://www.onvif.org/ver10/deviceIO/wsdl", nullptr, nullptr},
    {"trt", "http://www.onvif.org/ver10/media/wsdl", nullptr, nullptr},
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl", nullptr, nullptr},
    {"timg", "http://www.onvif.org/ver20/imaging/wsdl", nullptr, nullptr},
    {"tev", "http://www.onvif.org/ver10/events/wsdl", nullptr, nullptr},
    {"tan", "http://www.onvif.org/ver20/analytics/wsdl", nullptr, nullptr},
    {"trc", "http://www.onvif.org/ver10/recording/wsdl", nullptr, nullptr},
    {"trp", "http://www.onvif.org/ver10/replay/wsdl", nullptr, nullptr},
    {"tse", "http://www.onvif.org/ver10/search/wsdl", nullptr, nullptr},
    {"kiv", "urn:kivutil:records", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
