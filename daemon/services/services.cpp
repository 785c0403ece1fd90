// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/services.h"

#include <atomic>
#include <cstdlib>
#include <iterator>

#include "kivutil.h"
#include "core/service.h"
#include "services/service_list.h"

using namespace kivd;

// The list (services/meson.build, through service_list.h): each names its
// folder services/<name>/, whose service.cpp defines <name>::descriptor.
#define DAEMON_SERVICE_DECLARATION(name) \
  namespace kivd::name { \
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

// The services the camera does not have, settled by start() while the
// loops may already read them.
std::atomic<bool> unavailable[std::size(list)] = {};

} // namespace

namespace kivd::core {

std::span<const service *const> services() { return list; }

const service *find_service(std::string_view ns) {
  for (size_t i = 0; i < std::size(list); i++)
    if (list[i]->ns == ns)
      return unavailable[i] ? nullptr : list[i];
  return nullptr;
}

} // namespace kivd::core

namespace kivd::services {

int http_port() { return port; }

void start(const std::string &base_url) {
  base = base_url;
  size_t colon = base_url.rfind(':');
  port = colon != std::string::npos ? atoi(base_url.c_str() + colon + 1) : 0;
  for (size_t i = 0; i < std::size(list); i++) {
    const core::service *s = list[i];
    if ((unavailable[i] = s->available != nullptr && !s->available()))
      continue;
    std::string xaddr = base + s->xaddr_path();
    kiv_services_register_service(s->ns, xaddr.c_str(), xaddr.c_str(), s->capabilities, version_major, version_minor,
                                  s->file);
  }
}

void stop() {
  for (size_t i = 0; i < std::size(list); i++)
    if (!unavailable[i])
      kiv_services_unregister_service(list[i]->file);
}

} // namespace kivd::services
