/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The daemon's service modules: each registers itself with the library's
// service registry at start-up and withdraws at stop.
#pragma once

#include <string>

struct soap;
struct tds__DeviceServiceCapabilities;
struct trt__Capabilities;
struct tmd__Capabilities;

namespace modules {

// The namespaces of the services the daemon serves.
inline constexpr const char device_ns[] = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char media_ns[] = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char deviceio_ns[] = "http://www.onvif.org/ver10/deviceIO/wsdl";

// Registers every module, with addresses below base_url ("http://host:port").
void start(const std::string &base_url);
// Unregisters them again.
void stop();
// The port of base_url: the one the daemon serves HTTP on.
int http_port();

// The capability records of the services, built in the context (nullptr
// when out of memory). GetServiceCapabilities answers with them and the
// registry serialises them for GetServices.
tds__DeviceServiceCapabilities *device_capabilities(struct soap *soap);
trt__Capabilities *media_capabilities(struct soap *soap);
tmd__Capabilities *deviceio_capabilities(struct soap *soap);

} // namespace modules
