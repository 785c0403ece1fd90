/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The served services' registration with the library's service registry:
// each service of the list (services.cpp) is registered at start-up, with
// its address, capability function and registration file, and withdrawn at
// stop.
#pragma once

#include <string>

namespace kivd::services {

// Registers every service, with addresses below base_url ("http://host:port").
void start(const std::string &base_url);
// Unregisters them again.
void stop();
// The port of base_url: the one the daemon serves HTTP on.
int http_port();

} // namespace kivd::services
