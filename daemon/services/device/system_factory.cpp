// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's SetSystemFactoryDefault. Soft: what clients set goes
// back to the defaults, except the settings the device is reached by (its
// network settings), as the ONVIF core document describes a soft factory
// default. That is the users (the configuration's first users, with their
// passwords and levels; every other user goes), the configurable scopes
// (none), the discovery mode (discoverable), the HTTP Digest algorithms (the
// default order) and the time settings (the default zone, no daylight
// saving, set by hand); the clock keeps its time. Hard: all that, and the
// camera's network settings as a camera leaves the factory: its address,
// name servers, NTP servers and host name from DHCP, no default gateway of
// its own. The ports it serves on stay, the daemon's and the streams'.
#include <glib.h>

#include <algorithm>

#include "camera/camera.h"
#include "camera/clock.h"
#include "core/mutex.h"
#include "discovery/discovery.h"
#include "services/device/device.h"
#include "services/device/factory.h"
#include "kivutil.h"
#include "discovery/mode.h"
#include "onvifdH.h"
#include "camera/scopes.h"

using namespace kivd;

namespace {

core::Mutex mutex;
std::vector<users::User> first_users KIVD_GUARDED_BY(mutex);

// The users back to the first ones: those of them that are there get their
// password and level back, the missing ones are created, the others
// removed (in that order, so that an administrator is left at every step).
bool reset_users() {
  users::Store *store = users::device_store();
  if (store == nullptr)
    return false;
  core::MutexLock lock(mutex);
  std::shared_ptr<const users::Set> now = store->snapshot();
  std::vector<users::Change> changes;
  std::vector<users::User> missing;
  std::vector<std::string> others;
  for (const users::User &u : first_users) {
    if (now->find(u.name) != nullptr)
      changes.push_back({u.name, u.password, u.level});
    else
      missing.push_back(u);
  }
  for (const auto &entry : now->all()) {
    bool first = false;
    for (const users::User &u : first_users)
      first = first || u.name == entry.first;
    if (!first)
      others.push_back(entry.first);
  }
  return (changes.empty() || store->change(changes) == users::Refusal::none) &&
         (missing.empty() || store->create(missing) == users::Refusal::none) &&
         (others.empty() || store->remove(others) == users::Refusal::none);
}

} // namespace

namespace kivd::device {

void set_factory_users(std::vector<users::User> seed) {
  core::MutexLock lock(mutex);
  first_users = std::move(seed);
}

} // namespace kivd::device

namespace {

// The network settings of a camera that leaves the factory.
bool reset_network() {
  return camera::set_ipv4(true, "", 0) && camera::set_dns({}, {}) && camera::set_ntp(true, {}) &&
         camera::set_default_gateway("") && camera::set_hostname_from_dhcp(true);
}

} // namespace

int __tds__SetSystemFactoryDefault(struct soap *soap, struct _tds__SetSystemFactoryDefault *request,
                                   struct _tds__SetSystemFactoryDefaultResponse *) {
  bool hard = request->FactoryDefault == tt__FactoryDefaultType__Hard;
  bool ok = reset_users() && scopes::reset() && discovery::set_discoverable(true) &&
            device::reset_hashing_algorithms() && camera::clock::set_settings({}) && (!hard || reset_network());
  // The scopes and the mode are the defaults now, also after a failure
  // part-way: discovery says so.
  discovery::announce();
  if (!ok) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The defaults cannot be restored");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}
