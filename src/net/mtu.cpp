// SPDX-License-Identifier: LGPL-2.1-or-later
// The MTU of a network interface, asked of the network-device library. Each
// call brackets its queries with the library's own init and deinit.
#include "kivutil.h"

#include "common/log.h"
#include "netdev.h"

extern "C" {

KIV_EXPORT gint kiv_util_get_mtu(const gchar *interface_name) noexcept {
  KIV_RETURN_VAL_IF_FAIL(interface_name != NULL, -1);

  if (net_init() != 0)
    return -1;
  net_device *device = nullptr;
  if (net_get_device_by_name(interface_name, &device) != 0) {
    net_deinit();
    return -1;
  }

  int mtu = 0;
  gint result = -1;
  if (net_device_get_mtu(device, &mtu) != 0)
    KIV_WARNING("%sFailed to get MTU value");
  else if (mtu < 0)
    KIV_WARNING("%sMTU value out of range");
  else
    result = mtu;

  net_device_free(device);
  net_deinit();
  return result;
}

} // extern "C"
