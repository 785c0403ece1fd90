// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services.h"

#include <cstdlib>

#include "kivutil.h"
#include "service.h"

// The served services, one line each, in the order they are registered.
// Each names its folder services/<name>/, whose service.cpp defines
// <name>::descriptor.
#define DAEMON_SERVICES(X) \
  X(device) \
  X(media) \
  X(deviceio) \
  X(media2) \
  /* the end of the list */

#define DAEMON_SERVICE_DECLARATION(name) \
  namespace name { \
  extern const core::service descriptor; \
  }
DAEMON_SERVICES(DAEMON_SERVICE_DECLARATION)

namespace {

#define DAEMON_SERVICE_ENTRY(name) &name::descriptor,
constexpr const core::service *list[] = {DAEMON_SERVICES(DAEMON_SERVICE_ENTRY)};

// The ONVIF version every service is registered with.
constexpr int version_major = 2;
constexpr int version_minor = 60;

std::string base;
int port = 0;

} // namespace

namespace core {

std::span<const service *const> services() { return list; }

const service *find_service(std::string_view ns) {
  for (const service *s : list)
    if (s->ns == ns)
      return s;
  return nullptr;
}

} // namespace core

namespace services {

int http_port() { return port; }

void start(const std::string &base_url) {
  base = base_url;
  size_t colon = base_url.rfind(':');
  port = colon != std::string::npos ? atoi(base_url.c_str() + colon + 1) : 0;
  for (const core::service *s : list) {
    std::string xaddr = base + s->xaddr_path();
    kiv_services_register_service(s->ns, xaddr.c_str(), xaddr.c_str(), s->capabilities, version_major, version_minor,
                                  s->file);
  }
}

void stop() {
  for (const core::service *s : list)
    kiv_services_unregister_service(s->file);
}

} // namespace services
