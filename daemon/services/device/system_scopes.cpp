// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's scopes and discovery mode: the fixed scopes from the
// camera, the configurable ones that clients set, add and remove, and
// whether discovery answers.
#include <glib.h>

#include <string>
#include <vector>

#include "services/context.h"
#include "services/device/device.h"
#include "discovery/discovery.h"
#include "kivutil.h"
#include "discovery/mode.h"
#include "onvifdH.h"
#include "camera/scopes.h"

using namespace kivd;

namespace {

// Each scope request becomes one call into the scopes module, and its result becomes a SOAP
// answer. items_of copies the request's C array into strings, scopes::set, add or remove judges
// them, and answer turns the result into a fault or, on success, an announcement. Reading goes the
// other way: GetScopes joins the fixed and configurable lists into one array. The discovery mode
// handlers keep no state here either: they read and write it through the discovery module.
std::vector<std::string> items_of(int n, char **items) {
  std::vector<std::string> out;
  // A null array gives an empty list whatever n says, and a null item becomes an empty string, so
  // three items in are still three items out.
  for (int i = 0; items != nullptr && i < n; i++)
    out.emplace_back(items[i] != nullptr ? items[i] : "");
  return out;
}

// The fault for a refused change; SOAP_OK for none, after which the
// responder says Hello with the new scopes.
int answer(struct soap *soap, scopes::result r) {
  switch (r) {
  case scopes::result::ok: discovery::announce(); return SOAP_OK;
  // Only setting and adding report this fault for a fixed scope; RemoveScopes catches the same
  // result before it calls answer.
  case scopes::result::fixed: soap_fault_device_management(soap, ONVIF_FAULT_DM_SCOPE_OVERWRITE, nullptr); break;
  case scopes::result::too_many: soap_fault_device_management(soap, ONVIF_FAULT_DM_TOO_MANY_SCOPES, nullptr); break;
  case scopes::result::no_scope: soap_fault_device_management(soap, ONVIF_FAULT_DM_NO_SCOPE, nullptr); break;
  case scopes::result::invalid:
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, "A scope is no URI or is too long");
    break;
  case scopes::result::unreadable:
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The scopes cannot be read");
    break;
  case scopes::result::unwritable:
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The scopes cannot be kept");
    break;
  }
  // Each case that breaks out of the switch has already put its fault on soap.
  return SOAP_FAULT;
}

} // namespace

int __tds__GetScopes(struct soap *soap, struct _tds__GetScopes *, struct _tds__GetScopesResponse *response) {
  std::vector<std::string> fixed;
  if (!scopes::fixed(fixed)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The scopes cannot be read");
    return SOAP_FAULT;
  }
  std::vector<std::string> configurable = scopes::configurable();
  size_t n = fixed.size() + configurable.size();
  // The extra element keeps the size above zero when there are no scopes, so a null list can only
  // mean that memory ran out.
  auto *list = static_cast<tt__Scope *>(xsoap_malloc0(soap, sizeof(tt__Scope) * (n + 1)));
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < n; i++) {
    bool is_fixed = i < fixed.size();
    list[i].ScopeDef = is_fixed ? tt__ScopeDefinition__Fixed : tt__ScopeDefinition__Configurable;
    // Fixed scopes come first. With 3 fixed and 2 configurable ones, i = 3 reads configurable[0]
    // and i = 4 reads configurable[1].
    const std::string &item = is_fixed ? fixed[i] : configurable[i - fixed.size()];
    if ((list[i].ScopeItem = xsoap_strdup(soap, item.c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  }
  response->__sizeScopes = static_cast<int>(n);
  response->Scopes = list;
  return SOAP_OK;
}

int __tds__SetScopes(struct soap *soap, struct _tds__SetScopes *request, struct _tds__SetScopesResponse *) {
  return answer(soap, scopes::set(items_of(request->__sizeScopes, request->Scopes)));
}

int __tds__AddScopes(struct soap *soap, struct _tds__AddScopes *request, struct _tds__AddScopesResponse *) {
  return answer(soap, scopes::add(items_of(request->__sizeScopeItem, request->ScopeItem)));
}

int __tds__RemoveScopes(struct soap *soap, struct _tds__RemoveScopes *request,
                        struct _tds__RemoveScopesResponse *response) {
  scopes::result r = scopes::remove(items_of(request->__sizeScopeItem, request->ScopeItem));
  // This test has to come before answer(), which would report the same result as an overwrite, the
  // fault for setting or adding.
  if (r == scopes::result::fixed) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_FIXED_SCOPE, nullptr);
    return SOAP_FAULT;
  }
  if (answer(soap, r) != SOAP_OK)
    return SOAP_FAULT;
  // What was removed is what was asked.
  response->__sizeScopeItem = request->__sizeScopeItem;
  // The response shares the request's array and strings instead of copying them, so they must stay
  // alive until the response has been written.
  response->ScopeItem = request->ScopeItem;
  return SOAP_OK;
}

int __tds__GetDiscoveryMode(struct soap *, struct _tds__GetDiscoveryMode *,
                            struct _tds__GetDiscoveryModeResponse *response) {
  response->DiscoveryMode =
      discovery::discoverable() ? tt__DiscoveryMode__Discoverable : tt__DiscoveryMode__NonDiscoverable;
  return SOAP_OK;
}

int __tds__SetDiscoveryMode(struct soap *soap, struct _tds__SetDiscoveryMode *request,
                            struct _tds__SetDiscoveryModeResponse *) {
  // Any mode other than Discoverable is taken as non-discoverable.
  if (!discovery::set_discoverable(request->DiscoveryMode == tt__DiscoveryMode__Discoverable)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The discovery mode cannot be kept");
    return SOAP_FAULT;
  }
  // Discoverable again: the responder says Hello.
  discovery::announce();
  return SOAP_OK;
}
