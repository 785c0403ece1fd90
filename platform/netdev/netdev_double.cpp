// SPDX-License-Identifier: LGPL-2.1-or-later
#include "netdev_double.h"

#include <mutex>

#include "netdev.h"

// Answers the network-device calls from a script and records them in order, without touching a
// real interface. Each call is recorded first, then those with a result take their own copy of the
// script. Both steps lock the mutex separately, so record() and current() must be called without
// it.
struct net_device {
  int unused;
};

namespace netdev_double {
namespace {

std::mutex mutex;
Script script;
std::vector<std::string> recorded;
net_device the_device{0};

void record(std::string call, const net_device *device = &the_device) {
  // Only the address is compared and the handle is never read, so NULL or a stale pointer is
  // recorded too.
  if (device != &the_device)
    call += " (foreign handle)";
  std::lock_guard lock(mutex);
  recorded.push_back(std::move(call));
}

Script current() {
  std::lock_guard lock(mutex);
  return script;
}

} // namespace

void reset(const Script &s) {
  std::lock_guard lock(mutex);
  script = s;
  recorded.clear();
}

std::vector<std::string> calls() {
  std::lock_guard lock(mutex);
  return recorded;
}

} // namespace netdev_double

extern "C" {

int net_init(void) {
  netdev_double::record("net_init");
  return netdev_double::current().init_result;
}

void net_deinit(void) { netdev_double::record("net_deinit"); }

int net_get_device_by_name(const char *name, net_device **device) {
  netdev_double::record(std::string("net_get_device_by_name(") + (name ? name : "NULL") + ")");
  netdev_double::Script s = netdev_double::current();
  // A scripted failure leaves *device as the caller had it.
  if (s.lookup_result == 0)
    *device = &netdev_double::the_device;
  return s.lookup_result;
}

int net_device_get_mtu(net_device *device, int *mtu) {
  netdev_double::record("net_device_get_mtu", device);
  netdev_double::Script s = netdev_double::current();
  if (s.mtu_result == 0)
    *mtu = s.mtu;
  return s.mtu_result;
}

void net_device_free(net_device *device) { netdev_double::record("net_device_free", device); }

} // extern "C"
