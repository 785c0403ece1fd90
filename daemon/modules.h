// The daemon's service modules: each registers itself with the library's
// service registry at start-up and withdraws at stop.
#pragma once

#include <string>

namespace modules {

// The namespaces of the services the daemon serves.
inline constexpr const char device_ns[] = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char media_ns[] = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char deviceio_ns[] = "http://www.onvif.org/ver10/deviceIO/wsdl";

// Registers every module, with addresses below base_url ("http://host:port").
void start(const std::string &base_url);
// Unregisters them again.
void stop();

// The capability documents of the device and media services (new, g_free).
char *device_capabilities();
char *media_capabilities();

} // namespace modules
