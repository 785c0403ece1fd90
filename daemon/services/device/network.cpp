// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's network section: the host name, the network
// interface, DNS, NTP, the default gateway and the network protocols, from
// the camera model.
#include <glib.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "services/context.h"
#include "services/device/device.h"
#include "services/ip_address.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/services.h"

using namespace kivd;

using services::context_array;
using services::context_new;

namespace {

// Answers the network read requests, and the host name write, from the camera model. A read takes
// an optional value from the camera, turns an empty one into an action fault, copies the value
// into objects allocated through the soap context, and sets the response pointer last, once the
// reply is complete. The default gateway is the exception: an empty value there is an answer, not
// a failure. A failed allocation ends the request with SOAP_EOM. The code fills in only the fields
// it needs, so it relies on the context helpers returning cleared objects.
int network_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The network settings cannot be read");
  return SOAP_FAULT;
}

} // namespace

// Reads the name and its DHCP flag separately. Only a missing name fails the request.
int __tds__GetHostname(struct soap *soap, struct _tds__GetHostname *, struct _tds__GetHostnameResponse *response) {
  std::optional<std::string> name = camera::hostname();
  if (!name.has_value()) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The host name cannot be read");
    return SOAP_FAULT;
  }
  auto *info = context_new<tt__HostnameInformation>(soap);
  // The name is duplicated because the optional holding it is destroyed on return, while the
  // response is still to be serialized.
  if (info == nullptr || (info->Name = xsoap_strdup(soap, name->c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  // A flag that cannot be read is reported as false, so the name is still delivered.
  info->FromDHCP = camera::hostname_from_dhcp().value_or(false);
  response->HostnameInformation = info;
  return SOAP_OK;
}

// The name is validated before the camera is touched, so a bad name gets the invalid host name
// fault and changes nothing, while a failed write gets the generic action fault.
int __tds__SetHostname(struct soap *soap, struct _tds__SetHostname *request, struct _tds__SetHostnameResponse *) {
  if (kiv_validate_hostname(request->Name) != 0) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_INVALID_HOSTNAME, nullptr);
    return SOAP_FAULT;
  }
  if (!camera::set_hostname(request->Name)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The host name cannot be written");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

// Describes the camera's single interface. Its name serves both as the token and as the displayed
// name, and SetNetworkInterfaces compares the request's token with that same name, so the two must
// stay in step.
int __tds__GetNetworkInterfaces(struct soap *soap, struct _tds__GetNetworkInterfaces *,
                                struct _tds__GetNetworkInterfacesResponse *response) {
  std::optional<camera::NetworkInterface> camera_nic = camera::network_interface();
  if (!camera_nic.has_value())
    return network_unreadable(soap);
  // Points into camera_nic, so it is good only while that local lives; what goes into the response
  // is a duplicate.
  const char *name = camera_nic->name.c_str();
  auto *nic = context_new<tt__NetworkInterface>(soap);
  auto *info = context_new<tt__NetworkInterfaceInfo>(soap);
  auto *ipv4 = context_new<tt__IPv4NetworkInterface>(soap);
  auto *config = context_new<tt__IPv4Configuration>(soap);
  if (nic == nullptr || info == nullptr || ipv4 == nullptr || config == nullptr ||
      (nic->token = xsoap_strdup(soap, name)) == nullptr || (info->Name = xsoap_strdup(soap, name)) == nullptr ||
      (info->HwAddress = xsoap_strdup(soap, camera_nic->mac.c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  nic->Enabled = true;
  // The MTU is the interface's own, as the kernel has it; left out when
  // the interface cannot be asked.
  if (gint mtu = kiv_util_get_mtu(name); mtu >= 0 && (info->MTU = services::context_value(soap, mtu)) == nullptr)
    return soap->error = SOAP_EOM;
  config->DHCP = camera_nic->dhcp;
  // An interface without an address still gets a full reply, just with no address entry. This is
  // the state of a DHCP interface that has no lease yet.
  if (camera_nic->address.has_value()) {
    auto *prefixed = context_new<tt__PrefixedIPv4Address>(soap);
    if (prefixed == nullptr || (prefixed->Address = xsoap_strdup(soap, camera_nic->address->text.c_str())) == nullptr)
      return soap->error = SOAP_EOM;
    prefixed->PrefixLength = camera_nic->prefix_length;
    if (config->DHCP) {
      config->FromDHCP = prefixed;
    } else {
      config->__sizeManual = 1;
      config->Manual = prefixed;
    }
  }
  // Must follow the address step, since it reads the fields set there. DHCP without an address
  // still counts as enabled; a static configuration without an address does not.
  ipv4->Enabled = config->Manual != nullptr || config->FromDHCP != nullptr || config->DHCP;
  ipv4->Config = config;
  nic->Info = info;
  nic->IPv4 = ipv4;
  response->__sizeNetworkInterfaces = 1;
  response->NetworkInterfaces = nic;
  return SOAP_OK;
}

// Builds one array of name servers and publishes it under the DHCP or the manual field, depending
// on the camera's flag. The search domains are listed in the same way in both cases.
int __tds__GetDNS(struct soap *soap, struct _tds__GetDNS *, struct _tds__GetDNSResponse *response) {
  std::optional<camera::Dns> camera_dns = camera::dns();
  if (!camera_dns.has_value())
    return network_unreadable(soap);
  auto *dns = context_new<tt__DNSInformation>(soap);
  auto *servers = context_array<tt__IPAddress>(soap, 2);
  const std::vector<std::string> &domains = camera_dns->search_domains;
  auto *search = context_array<char *>(soap, domains.size());
  if (dns == nullptr || servers == nullptr || search == nullptr)
    return soap->error = SOAP_EOM;
  // n advances with each server converted, so after the loop it is the count that goes with the
  // array.
  int n = 0;
  for (const camera::Address &a : camera_dns->servers)
    if (!services::ip_address(soap, a, &servers[n++]))
      return soap->error = SOAP_EOM;
  for (size_t i = 0; i < domains.size(); i++)
    if ((search[i] = xsoap_strdup(soap, domains[i].c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  dns->FromDHCP = camera_dns->dhcp;
  dns->__sizeSearchDomain = static_cast<int>(domains.size());
  dns->SearchDomain = search;
  // Only one of the two lists is filled, and its size and pointer are set together, because the
  // serializer reads as many elements as the size says.
  if (dns->FromDHCP) {
    dns->__sizeDNSFromDHCP = n;
    dns->DNSFromDHCP = servers;
  } else {
    dns->__sizeDNSManual = n;
    dns->DNSManual = servers;
  }
  response->DNSInformation = dns;
  return SOAP_OK;
}

// Like GetDNS, converts the servers into one array and lets the DHCP flag choose the field it is
// published under.
int __tds__GetNTP(struct soap *soap, struct _tds__GetNTP *, struct _tds__GetNTPResponse *response) {
  std::optional<camera::Ntp> camera_ntp = camera::ntp();
  if (!camera_ntp.has_value())
    return network_unreadable(soap);
  auto *ntp = context_new<tt__NTPInformation>(soap);
  auto *hosts = context_array<tt__NetworkHost>(soap, camera_ntp->servers.size());
  if (ntp == nullptr || hosts == nullptr)
    return soap->error = SOAP_EOM;
  int n = 0;
  for (const camera::NtpServer &server : camera_ntp->servers) {
    tt__NetworkHost &h = hosts[n++];
    char *copy = xsoap_strdup(soap, server.text.c_str());
    if (copy == nullptr)
      return soap->error = SOAP_EOM;
    // Type tells the client which of the three text fields to read, so the type and the matching
    // field must be set together. A server pool.ntp.org of kind dns_name gives Type DNS and
    // DNSname, with both address fields left unset.
    switch (server.kind) {
    case camera::NtpServer::Kind::ipv4:
      h.Type = tt__NetworkHostType__IPv4;
      h.IPv4Address = copy;
      break;
    case camera::NtpServer::Kind::ipv6:
      h.Type = tt__NetworkHostType__IPv6;
      h.IPv6Address = copy;
      break;
    case camera::NtpServer::Kind::dns_name:
      h.Type = tt__NetworkHostType__DNS;
      h.DNSname = copy;
      break;
    }
  }
  ntp->FromDHCP = camera_ntp->dhcp;
  if (ntp->FromDHCP) {
    ntp->__sizeNTPFromDHCP = n;
    ntp->NTPFromDHCP = hosts;
  } else {
    ntp->__sizeNTPManual = n;
    ntp->NTPManual = hosts;
  }
  response->NTPInformation = ntp;
  return SOAP_OK;
}

// Reports at most one gateway, under the field of its address family. With no gateway from the
// camera the reply is an empty NetworkGateway and still SOAP_OK.
int __tds__GetNetworkDefaultGateway(struct soap *soap, struct _tds__GetNetworkDefaultGateway *,
                                    struct _tds__GetNetworkDefaultGatewayResponse *response) {
  std::optional<camera::Address> router = camera::default_gateway();
  auto *gateway = context_new<tt__NetworkGateway>(soap);
  // The list has room for one string and is shared by both families: whichever branch runs below
  // takes it over.
  auto *list = context_array<char *>(soap, 1);
  if (gateway == nullptr || list == nullptr)
    return soap->error = SOAP_EOM;
  if (router.has_value()) {
    if ((list[0] = xsoap_strdup(soap, router->text.c_str())) == nullptr)
      return soap->error = SOAP_EOM;
    if (router->ipv6) {
      gateway->__sizeIPv6Address = 1;
      gateway->IPv6Address = list;
    } else {
      gateway->__sizeIPv4Address = 1;
      gateway->IPv4Address = list;
    }
  }
  response->NetworkGateway = gateway;
  return SOAP_OK;
}

// Lists HTTP and RTSP, in that order. HTTPS gets no entry, which matches SetNetworkProtocols
// refusing it.
int __tds__GetNetworkProtocols(struct soap *soap, struct _tds__GetNetworkProtocols *,
                               struct _tds__GetNetworkProtocolsResponse *response) {
  std::optional<camera::Rtsp> rtsp = camera::rtsp();
  if (!rtsp.has_value())
    return network_unreadable(soap);
  auto *protocols = context_array<tt__NetworkProtocol>(soap, 2);
  if (protocols == nullptr)
    return soap->error = SOAP_EOM;
  // HTTP is this daemon, on the port it listens on.
  protocols[0].Name = tt__NetworkProtocolType__HTTP;
  // Reported as enabled without asking the camera, since the request being answered was itself
  // served by this daemon.
  protocols[0].Enabled = true;
  protocols[0].__sizePort = 1;
  protocols[0].Port = services::context_value(soap, services::http_port());
  protocols[1].Name = tt__NetworkProtocolType__RTSP;
  // The port is reported even when RTSP is off, so a client can see which port would be used once
  // it is enabled.
  protocols[1].Enabled = rtsp->enabled;
  protocols[1].__sizePort = 1;
  protocols[1].Port = services::context_value(soap, rtsp->port);
  // Both port allocations are checked together here, before the array is attached to the response.
  if (protocols[0].Port == nullptr || protocols[1].Port == nullptr)
    return soap->error = SOAP_EOM;
  response->__sizeNetworkProtocols = 2;
  response->NetworkProtocols = protocols;
  return SOAP_OK;
}
