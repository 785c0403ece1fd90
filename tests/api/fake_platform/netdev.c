/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake network-device library: no interface is known. */
#include "netdev.h"

int net_init(void) { return -1; }

void net_deinit(void) {}

int net_get_device_by_name(const char *name, net_device **device) {
  (void)name;
  (void)device;
  return -1;
}

int net_device_get_mtu(net_device *device, int *mtu) {
  (void)device;
  (void)mtu;
  return -1;
}

void net_device_free(net_device *device) { (void)device; }
