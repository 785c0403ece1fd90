// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's capabilities section: the services it lists
// (GetServices), its own capabilities and the older, structured
// GetCapabilities, to which every service of the list adds its part.
#include <glib.h>

#include <algorithm>
#include <vector>

#include "services/capability_document.h"
#include "services/context.h"
#include "camera/facts.h"
#include "discovery/discovery.h"
#include "security/http_digest.h"
#include "security/user_store.h"
#include "services/device/device.h"
#include "holders.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

using services::context_new;

namespace {

// The registered address rebased onto the address the client used, so that
// a client behind another name for the device can follow it.
char *client_xaddr(struct soap *soap, const char *registered) {
  const char *path = registered != nullptr ? strstr(registered, "://") : nullptr;
  path = path != nullptr ? strchr(path + 3, '/') : nullptr;
  // The built URL is GLib memory and goes when this function returns, so the caller gets a copy in
  // the context. A nullptr from here is what callers report as SOAP_EOM.
  g_autofree gchar *url = kiv_util_build_http_url(soap, path != nullptr ? path : "/");
  return xsoap_strdup(soap, url);
}

// Builds the fault in the context and hands back SOAP_FAULT, so that a handler can refuse and
// return in one statement.
int no_such_service(struct soap *soap) {
  soap_fault_device_management(soap, ONVIF_FAULT_DM_NO_SUCH_SERVICE, nullptr);
  return SOAP_FAULT;
}

} // namespace

namespace kivd::device {

// Serves both GetServiceCapabilities and the GetServices document, which takes it as a template
// argument, so its signature must keep matching the Build parameter. Whatever was allocated before
// a failure is left to the context to free.
tds__DeviceServiceCapabilities *capabilities(struct soap *soap) {
  auto *caps = context_new<tds__DeviceServiceCapabilities>(soap);
  auto *network = context_new<tds__NetworkCapabilities>(soap);
  auto *security = context_new<tds__SecurityCapabilities>(soap);
  auto *system = context_new<tds__SystemCapabilities>(soap);
  auto *misc = context_new<tds__MiscCapabilities>(soap);
  // The flags are optional members read through pointers. All of them share these two values, so
  // writing through one member would change every flag that points to the same bool.
  bool *yes = services::context_value(soap, true), *no = services::context_value(soap, false);
  if (caps == nullptr || network == nullptr || security == nullptr || system == nullptr || misc == nullptr ||
      yes == nullptr || no == nullptr)
    return nullptr;
  // What authentication the daemon takes, and the limits of its users.
  security->UsernameToken = yes;
  // Asked on every call, so the answer follows whether the daemon has a Digest authenticator at
  // that moment.
  security->HttpDigest = digest::device_authenticator() != nullptr ? yes : no;
  security->DefaultAccessPolicy = yes;
  // The returned string is a temporary that lives until the end of this expression, so it has to
  // be copied here and not kept as a pointer.
  if ((security->HashingAlgorithms = xsoap_strdup(soap, supported_hashing_algorithms().c_str())) == nullptr)
    return nullptr;
  // A default-constructed Limits supplies the three figures, so what clients read changes with the
  // defaults of that type.
  const users::Limits limits;
  if ((security->MaxUsers = services::context_value(soap, static_cast<int>(limits.max_users))) == nullptr ||
      (security->MaxUserNameLength = services::context_value(soap, static_cast<int>(limits.max_name))) == nullptr ||
      (security->MaxPasswordLength = services::context_value(soap, static_cast<int>(limits.max_password))) == nullptr)
    return nullptr;
  // Members not set here stay null from the zeroed allocation, and gSOAP leaves them out of the
  // XML: a client sees them as absent, not as false.
  system->DiscoveryResolve = no;
  system->SystemLogging = yes;
  network->HostnameFromDHCP = yes;
  system->FirmwareUpgrade = no;
  caps->tds__Misc = misc;
  caps->tds__Network = network;
  caps->tds__Security = security;
  caps->tds__System = system;
  return caps;
}

// The template runs capabilities() in a context with no client request behind it, so that function
// must not come to depend on a connection or on the user.
char *capability_document() {
  return services::capability_document<tds__DeviceServiceCapabilities, capabilities, soap_serialize_tds__DeviceServiceCapabilities,
                                       soap_put_tds__DeviceServiceCapabilities>("tds", ns, "tds:Capabilities");
}

int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr) {
  auto *device = context_new<tt__DeviceCapabilities>(soap);
  auto *io = context_new<tt__IOCapabilities>(soap);
  std::shared_ptr<const camera::facts::Io> counts = camera::facts::io();
  if (device == nullptr || io == nullptr ||
      (io->InputConnectors = services::context_value(soap, counts->digital_inputs)) == nullptr ||
      (io->RelayOutputs = services::context_value(soap, counts->relay_outputs)) == nullptr)
    return SOAP_EOM;
  device->XAddr = const_cast<char *>(xaddr);
  device->IO = io;
  caps->Device = device;
  return SOAP_OK;
}

} // namespace kivd::device

int __tds__GetServices(struct soap *soap, struct _tds__GetServices *request, struct _tds__GetServicesResponse *response) {
  // The list owns its records and releases them on return, while gSOAP writes the response later.
  // That is why each string below is copied into the context.
  kiv::service_list services;
  kiv_services_get_services(services.array(), request->IncludeCapability);
  auto *list = services::context_array<tds__Service>(soap, services.size());
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  for (guint i = 0; i < services.size(); i++) {
    const kiv_service_record *r = services[i];
    tds__Service &s = list[i];
    s.Namespace = xsoap_strdup(soap, r->service_namespace);
    s.XAddr = client_xaddr(soap, r->onvif_xaddr);
    s.Version = context_new<tt__OnvifVersion>(soap);
    if (s.Namespace == nullptr || s.XAddr == nullptr || s.Version == nullptr)
      return soap->error = SOAP_EOM;
    s.Version->Major = r->ver_major;
    s.Version->Minor = r->ver_minor;
    // A record without a document leaves Capabilities null and the element out of the answer.
    // Otherwise the text is XML already and goes into __any as it is.
    if (r->capabilities != nullptr) {
      s.Capabilities = context_new<_tds__Service_Capabilities>(soap);
      if (s.Capabilities == nullptr || (s.Capabilities->__any = xsoap_strdup(soap, r->capabilities)) == nullptr)
        return soap->error = SOAP_EOM;
    }
  }
  response->__sizeService = static_cast<int>(services.size());
  response->Service = list;
  return SOAP_OK;
}

int __tds__GetServiceCapabilities(struct soap *soap, struct _tds__GetServiceCapabilities *,
                                  struct _tds__GetServiceCapabilitiesResponse *response) {
  if ((response->Capabilities = device::capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

// The device adds nothing to the ONVIF definitions: the device WSDL where
// ONVIF publishes it.
int __tds__GetWsdlUrl(struct soap *, struct _tds__GetWsdlUrl *, struct _tds__GetWsdlUrlResponse *response) {
  response->WsdlUrl = const_cast<char *>("http://www.onvif.org/ver10/device/wsdl/devicemgmt.wsdl");
  return SOAP_OK;
}

// The address of the device service's endpoint reference, the one discovery
// announces.
int __tds__GetEndpointReference(struct soap *soap, struct _tds__GetEndpointReference *,
                                struct _tds__GetEndpointReferenceResponse *response) {
  if ((response->GUID = xsoap_strdup(soap, discovery::endpoint_address().c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

// Each served service with a category answers for it; All (or no category)
// asks every service, those without a category of their own among them.
int __tds__GetCapabilities(struct soap *soap, struct _tds__GetCapabilities *request,
                           struct _tds__GetCapabilitiesResponse *response) {
  // A request that names no category counts as one for All.
  bool all = request->__sizeCategory == 0;
  std::vector<std::string_view> asked;
  for (int i = 0; i < request->__sizeCategory; i++) {
    if (request->Category[i] == tt__CapabilityCategory__All) {
      // All does not end the loop: the other categories are still checked, so All together with a
      // category nobody serves is refused in either order.
      all = true;
      continue;
    }
    std::string_view category = soap_tt__CapabilityCategory2s(soap, request->Category[i]);
    std::span<const core::service *const> list = core::services();
    // A category that no service answers for.
    if (std::ranges::none_of(list,
                             [&](const core::service *s) { return s->category != nullptr && s->category == category; }))
      return no_such_service(soap);
    asked.push_back(category);
  }
  kiv::service_list registered;
  kiv_services_get_services(registered.array(), FALSE);
  auto *caps = context_new<tt__Capabilities>(soap);
  if (caps == nullptr)
    return soap->error = SOAP_EOM;
  // Set once a service has added its part. It stays false when, for example, All is asked and none
  // of the listed services is registered, and the request then ends in a fault instead of an empty
  // record.
  bool answered = false;
  for (const core::service *s : core::services()) {
    bool has_category = s->category != nullptr;
    // With only Device asked, a service whose category is "Device" is wanted and one with no
    // category is not; with All, both are.
    bool wanted = all || (has_category && std::ranges::find(asked, std::string_view(s->category)) != asked.end());
    if (!wanted || s->capabilities_part == nullptr)
      continue;
    // The descriptor list and the registry are matched by namespace; the registry record supplies
    // the address.
    const kiv_service_record *r = registered.find(s->ns);
    if (r == nullptr) {
      // A category asked for by name whose service is not registered; with
      // All, a service the camera does not have is left out.
      if (has_category && std::ranges::find(asked, std::string_view(s->category)) != asked.end())
        return no_such_service(soap);
      continue;
    }
    char *xaddr = client_xaddr(soap, r->onvif_xaddr);
    if (xaddr == nullptr)
      return soap->error = SOAP_EOM;
    // The code is both stored and returned, so that the context and the handler's result agree on
    // the error.
    if (int rc = s->capabilities_part(soap, caps, xaddr); rc != SOAP_OK)
      return soap->error = rc;
    answered = true;
  }
  if (!answered)
    return no_such_service(soap);
  response->Capabilities = caps;
  return SOAP_OK;
}
