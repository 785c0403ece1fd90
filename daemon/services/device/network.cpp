// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's network section: the host name, the network
// interface, DNS, NTP, the default gateway and the network protocols.
#include <arpa/inet.h>
#include <glib.h>

#include <string>
#include <vector>

#include "camera_params.h"
#include "context.h"
#include "device.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "server.h"
#include "services.h"

using services::context_array;

namespace {

constexpr const char param_hostname[] = "root.Network.HostName";

} // namespace

int __tds__GetHostname(struct soap *soap, struct _tds__GetHostname *, struct _tds__GetHostnameResponse *response) {
  if (int rc = server::begin_operation(soap, device::service_name); rc != SOAP_OK)
    return rc;
  g_autofree gchar *name = kiv_util_get_parameter(param_hostname);
  if (name == nullptr) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The host name cannot be read");
    return SOAP_FAULT;
  }
  auto *info = services::context_new<tt__HostnameInformation>(soap);
  if (info == nullptr || (info->Name = xsoap_strdup(soap, name)) == nullptr)
    return soap->error = SOAP_EOM;
  info->FromDHCP = false;
  response->HostnameInformation = info;
  return SOAP_OK;
}

int __tds__SetHostname(struct soap *soap, struct _tds__SetHostname *request, struct _tds__SetHostnameResponse *) {
  if (int rc = server::begin_operation(soap, device::service_name); rc != SOAP_OK)
    return rc;
  if (kiv_validate_hostname(request->Name) != 0) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_INVALID_HOSTNAME, nullptr);
    return SOAP_FAULT;
  }
  if (kiv_util_set_parameter(param_hostname, request->Name) != 0) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The host name cannot be written");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

namespace {

// The camera's network settings: its one interface, how it gets its
// addresses, its resolver, gateway, time servers and RTSP server.
constexpr const char param_interface[] = "root.Network.InterfaceName";
constexpr const char param_mac[] = "root.Network.MACAddress";
constexpr const char param_address[] = "root.Network.IPAddress";
constexpr const char param_netmask[] = "root.Network.SubnetMask";
constexpr const char param_boot_proto[] = "root.Network.BootProto";
constexpr const char param_gateway[] = "root.Network.DefaultRouter";
constexpr const char param_dns1[] = "root.Network.DNSServer1";
constexpr const char param_dns2[] = "root.Network.DNSServer2";
constexpr const char param_domain[] = "root.Network.DomainName";
constexpr const char param_ntp_server[] = "root.Time.NTP.Server";
constexpr const char param_ntp_dhcp[] = "root.Time.ObtainFromDHCP";
constexpr const char param_rtsp_enabled[] = "root.Network.RTSP.Enabled";
constexpr const char param_rtsp_port[] = "root.Network.RTSP.Port";

int network_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The network settings cannot be read");
  return SOAP_FAULT;
}

bool from_dhcp(const camera::Values &v) { return g_ascii_strcasecmp(v.text(param_boot_proto), "dhcp") == 0; }

bool is_ipv4(const char *text) {
  struct in_addr a;
  return text != nullptr && inet_pton(AF_INET, text, &a) == 1;
}

bool is_ipv6(const char *text) {
  struct in6_addr a;
  return text != nullptr && inet_pton(AF_INET6, text, &a) == 1;
}

} // namespace

int __tds__GetNetworkInterfaces(struct soap *soap, struct _tds__GetNetworkInterfaces *,
                                struct _tds__GetNetworkInterfacesResponse *response) {
  if (int rc = server::begin_operation(soap, device::service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_interface, param_mac, param_address, param_netmask, param_boot_proto});
  const char *name = v.get(param_interface);
  if (!v.ok() || name == nullptr || *name == '\0')
    return network_unreadable(soap);
  auto *nic = services::context_new<tt__NetworkInterface>(soap);
  auto *info = services::context_new<tt__NetworkInterfaceInfo>(soap);
  auto *ipv4 = services::context_new<tt__IPv4NetworkInterface>(soap);
  auto *config = services::context_new<tt__IPv4Configuration>(soap);
  if (nic == nullptr || info == nullptr || ipv4 == nullptr || config == nullptr ||
      (nic->token = xsoap_strdup(soap, name)) == nullptr || (info->Name = xsoap_strdup(soap, name)) == nullptr ||
      (info->HwAddress = xsoap_strdup(soap, v.text(param_mac))) == nullptr)
    return soap->error = SOAP_EOM;
  nic->Enabled = true;
  // The MTU is the interface's own, as the kernel has it; left out when
  // the interface cannot be asked.
  if (gint mtu = kiv_util_get_mtu(name); mtu >= 0 && (info->MTU = services::context_value(soap, mtu)) == nullptr)
    return soap->error = SOAP_EOM;
  config->DHCP = from_dhcp(v);
  const char *address = v.get(param_address);
  int prefix = camera::prefix_length(v.get(param_netmask));
  if (is_ipv4(address) && prefix >= 0) {
    auto *prefixed = services::context_new<tt__PrefixedIPv4Address>(soap);
    if (prefixed == nullptr || (prefixed->Address = xsoap_strdup(soap, address)) == nullptr)
      return soap->error = SOAP_EOM;
    prefixed->PrefixLength = prefix;
    if (config->DHCP) {
      config->FromDHCP = prefixed;
    } else {
      config->__sizeManual = 1;
      config->Manual = prefixed;
    }
  }
  ipv4->Enabled = config->Manual != nullptr || config->FromDHCP != nullptr || config->DHCP;
  ipv4->Config = config;
  nic->Info = info;
  nic->IPv4 = ipv4;
  response->__sizeNetworkInterfaces = 1;
  response->NetworkInterfaces = nic;
  return SOAP_OK;
}

int __tds__GetDNS(struct soap *soap, struct _tds__GetDNS *, struct _tds__GetDNSResponse *response) {
  if (int rc = server::begin_operation(soap, device::service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_boot_proto, param_dns1, param_dns2, param_domain});
  if (!v.ok())
    return network_unreadable(soap);
  auto *dns = services::context_new<tt__DNSInformation>(soap);
  auto *servers = context_array<tt__IPAddress>(soap, 2);
  std::vector<std::string> domains = camera::words(v.get(param_domain));
  auto *search = context_array<char *>(soap, domains.size());
  if (dns == nullptr || servers == nullptr || search == nullptr)
    return soap->error = SOAP_EOM;
  int n = 0;
  for (const char *p : {param_dns1, param_dns2}) {
    const char *server = v.get(p);
    tt__IPAddress &a = servers[n];
    if (is_ipv4(server)) {
      a.Type = tt__IPType__IPv4;
      a.IPv4Address = xsoap_strdup(soap, server);
    } else if (is_ipv6(server)) {
      a.Type = tt__IPType__IPv6;
      a.IPv6Address = xsoap_strdup(soap, server);
    } else {
      continue; // unset, or no address
    }
    if (a.IPv4Address == nullptr && a.IPv6Address == nullptr)
      return soap->error = SOAP_EOM;
    n++;
  }
  for (size_t i = 0; i < domains.size(); i++)
    if ((search[i] = xsoap_strdup(soap, domains[i].c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  dns->FromDHCP = from_dhcp(v);
  dns->__sizeSearchDomain = static_cast<int>(domains.size());
  dns->SearchDomain = search;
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

int __tds__GetNTP(struct soap *soap, struct _tds__GetNTP *, struct _tds__GetNTPResponse *response) {
  if (int rc = server::begin_operation(soap, device::service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_ntp_server, param_ntp_dhcp});
  if (!v.ok())
    return network_unreadable(soap);
  std::vector<std::string> names = camera::words(v.get(param_ntp_server));
  auto *ntp = services::context_new<tt__NTPInformation>(soap);
  auto *hosts = context_array<tt__NetworkHost>(soap, names.size());
  if (ntp == nullptr || hosts == nullptr)
    return soap->error = SOAP_EOM;
  int n = 0;
  for (const std::string &name : names) {
    tt__NetworkHost &h = hosts[n];
    char *copy = xsoap_strdup(soap, name.c_str());
    if (copy == nullptr)
      return soap->error = SOAP_EOM;
    if (is_ipv4(copy)) {
      h.Type = tt__NetworkHostType__IPv4;
      h.IPv4Address = copy;
    } else if (is_ipv6(copy)) {
      h.Type = tt__NetworkHostType__IPv6;
      h.IPv6Address = copy;
    } else if (kiv_validate_dns_name(copy) == 0) {
      h.Type = tt__NetworkHostType__DNS;
      h.DNSname = copy;
    } else {
      continue;
    }
    n++;
  }
  ntp->FromDHCP = camera::is_yes(v.get(param_ntp_dhcp));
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

int __tds__GetNetworkDefaultGateway(struct soap *soap, struct _tds__GetNetworkDefaultGateway *,
                                    struct _tds__GetNetworkDefaultGatewayResponse *response) {
  if (int rc = server::begin_operation(soap, device::service_name); rc != SOAP_OK)
    return rc;
  g_autofree gchar *router = kiv_util_get_parameter(param_gateway);
  auto *gateway = services::context_new<tt__NetworkGateway>(soap);
  auto *list = context_array<char *>(soap, 1);
  if (gateway == nullptr || list == nullptr)
    return soap->error = SOAP_EOM;
  if (is_ipv4(router)) {
    if ((list[0] = xsoap_strdup(soap, router)) == nullptr)
      return soap->error = SOAP_EOM;
    gateway->__sizeIPv4Address = 1;
    gateway->IPv4Address = list;
  } else if (is_ipv6(router)) {
    if ((list[0] = xsoap_strdup(soap, router)) == nullptr)
      return soap->error = SOAP_EOM;
    gateway->__sizeIPv6Address = 1;
    gateway->IPv6Address = list;
  }
  response->NetworkGateway = gateway;
  return SOAP_OK;
}

int __tds__GetNetworkProtocols(struct soap *soap, struct _tds__GetNetworkProtocols *,
                               struct _tds__GetNetworkProtocolsResponse *response) {
  if (int rc = server::begin_operation(soap, device::service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_rtsp_enabled, param_rtsp_port});
  int rtsp_port = 0;
  if (!v.ok() || !camera::parse_int(v.get(param_rtsp_port), 1, 65535, &rtsp_port))
    return network_unreadable(soap);
  auto *protocols = context_array<tt__NetworkProtocol>(soap, 2);
  if (protocols == nullptr)
    return soap->error = SOAP_EOM;
  // HTTP is this daemon, on the port it listens on.
  protocols[0].Name = tt__NetworkProtocolType__HTTP;
  protocols[0].Enabled = true;
  protocols[0].__sizePort = 1;
  protocols[0].Port = services::context_value(soap, services::http_port());
  protocols[1].Name = tt__NetworkProtocolType__RTSP;
  protocols[1].Enabled = camera::is_yes(v.get(param_rtsp_enabled));
  protocols[1].__sizePort = 1;
  protocols[1].Port = services::context_value(soap, rtsp_port);
  if (protocols[0].Port == nullptr || protocols[1].Port == nullptr)
    return soap->error = SOAP_EOM;
  response->__sizeNetworkProtocols = 2;
  response->NetworkProtocols = protocols;
  return SOAP_OK;
}
