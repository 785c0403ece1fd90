/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Network-device library: network interfaces by name and their settings.
 * Calls return 0 on success and nonzero on failure. Every user brackets its
 * calls with net_init() and net_deinit(); pairs from several threads may
 * overlap. */
#ifndef NETDEV_H
#define NETDEV_H

#ifdef __cplusplus
extern "C" {
#endif

/* An interface found by net_get_device_by_name; released with net_device_free. */
typedef struct net_device net_device;

int net_init(void);
void net_deinit(void);
/* *device = a new handle for the interface called name. Nonzero when there
 * is no such interface or the library is not initialised. */
int net_get_device_by_name(const char *name, net_device **device);
/* *mtu = the interface's current MTU, read from the kernel. */
int net_device_get_mtu(net_device *device, int *mtu);
void net_device_free(net_device *device);

#ifdef __cplusplus
}
#endif

#endif /* NETDEV_H */
