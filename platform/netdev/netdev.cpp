// SPDX-License-Identifier: LGPL-2.1-or-later
// Network-device library on Linux: interfaces are looked up by name in the
// kernel and their MTU is read with SIOCGIFMTU.
#include "netdev.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

struct net_device {
  char name[IFNAMSIZ];
};

namespace {
// Open init/deinit pairs; lookups need at least one.
std::atomic<int> users{0};
} // namespace

extern "C" {

int net_init(void) {
  users.fetch_add(1);
  return 0;
}

void net_deinit(void) {
  int n = users.load();
  while (n > 0 && !users.compare_exchange_weak(n, n - 1)) {
  }
}

int net_get_device_by_name(const char *name, net_device **device) {
  if (users.load() <= 0 || name == nullptr || device == nullptr)
    return -1;
  size_t len = strlen(name);
  if (len == 0 || len >= IFNAMSIZ || if_nametoindex(name) == 0)
    return -1;
  auto *dev = static_cast<net_device *>(calloc(1, sizeof(net_device)));
  if (dev == nullptr)
    return -1;
  memcpy(dev->name, name, len + 1);
  *device = dev;
  return 0;
}

int net_device_get_mtu(net_device *device, int *mtu) {
  if (device == nullptr || mtu == nullptr)
    return -1;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  struct ifreq ifr {};
  memcpy(ifr.ifr_name, device->name, sizeof ifr.ifr_name);
  int rc = ioctl(fd, SIOCGIFMTU, &ifr);
  close(fd);
  if (rc != 0)
    return -1;
  *mtu = ifr.ifr_mtu;
  return 0;
}

void net_device_free(net_device *device) { free(device); }

} // extern "C"
