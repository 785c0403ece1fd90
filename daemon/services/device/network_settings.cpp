// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's network writes: NTP, DNS, the default gateway, the
// host name from DHCP, the interface's IPv4 configuration and the network
// protocols, each validated, then written through the camera's parameters.
// The camera applies them itself, so no reboot is needed.
#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/clock.h"
#include "services/context.h"
#include "services/device/device.h"
#include "services/device/extra_faults.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/services.h"

using namespace kivd;

namespace {

// Takes a row of the ONVIF_FAULT_DM_* table and returns SOAP_FAULT itself, so a handler can set
// the fault and leave in one return statement. Nothing may be written to the camera before a call
// to it, since no caller undoes a write.
int refuse(struct soap *soap, int row) {
  soap_fault_device_management(soap, row, nullptr);
  return SOAP_FAULT;
}

// For requests that are well formed but ask for something the camera cannot do, or a combination
// it does not keep; why is the text that tells the client which rule was broken.
int invalid_arg(struct soap *soap, const char *why) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, why);
  return SOAP_FAULT;
}

// Answers a failed write, and also a failed read of the current settings: the handlers that build
// on the present state cannot go on without it.
int unwritable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The network settings cannot be written");
  return SOAP_FAULT;
}

// A numeric address of the family; "" is none.
bool is_ipv4(const char *text) {
  // An empty optional means the text did not parse at all, so a host name and an address of the
  // other family both give false here.
  std::optional<camera::Address> a = camera::parse_address(text);
  return a.has_value() && !a->ipv6;
}

bool is_ipv6(const char *text) {
  std::optional<camera::Address> a = camera::parse_address(text);
  return a.has_value() && a->ipv6;
}

// A usable unicast IPv4 host address (any prefix).
bool usable_ipv4(const char *text) { return is_ipv4(text) && kiv_validate_ipv4_address(text, 0) == 0; }

// A usable unicast IPv6 address.
bool usable_ipv6(const char *text) {
  // The family is settled first, so IPv4 text never reaches the IPv6 conversion below.
  if (!is_ipv6(text))
    return false;
  // The binary form is needed by the two IN6_IS_ADDR macros. inet_pton returns 1 only on success,
  // and the && keeps the macros from judging an address that was not converted. The unspecified
  // address "::" and the ff00::/8 multicast range are refused.
  struct in6_addr a = {};
  return inet_pton(AF_INET6, text, &a) == 1 && !IN6_IS_ADDR_UNSPECIFIED(&a) && !IN6_IS_ADDR_MULTICAST(&a);
}

// The fault row for an address that is not usable, or -1 when it is.
int address_fault(const tt__IPAddress &a, std::string &out) {
  // Type alone decides which member is read; a value sent in the other member is ignored. The
  // pointer is tested before use because a client can name a type and leave out its address.
  if (a.Type == tt__IPType__IPv4) {
    if (a.IPv4Address == nullptr || !usable_ipv4(a.IPv4Address))
      return ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS;
    out = a.IPv4Address;
  } else {
    if (a.IPv6Address == nullptr || !usable_ipv6(a.IPv6Address))
      return ONVIF_FAULT_DM_INVALID_IPV6_ADDRESS;
    out = a.IPv6Address;
  }
  // out is assigned only on the way here, so after a fault row it still holds what the caller put
  // in it. The caller tests for row >= 0, which keeps row 0 usable as a fault.
  return -1;
}

} // namespace

// Checks the whole list before the single write at the end, so one bad entry among several leaves
// the camera's NTP settings as they were.
int __tds__SetNTP(struct soap *soap, struct _tds__SetNTP *request, struct _tds__SetNTPResponse *) {
  std::vector<std::string> servers;
  for (int i = 0; i < request->__sizeNTPManual; i++) {
    const tt__NetworkHost &h = request->NTPManual[i];
    // Picks the one member that matches Type. An entry of type DNS that only fills IPv4Address
    // therefore yields null here and is refused as an invalid DNS name.
    const char *value = h.Type == tt__NetworkHostType__IPv4   ? h.IPv4Address
                        : h.Type == tt__NetworkHostType__IPv6 ? h.IPv6Address
                                                              : h.DNSname;
    switch (h.Type) {
    case tt__NetworkHostType__IPv4:
      if (value == nullptr || !usable_ipv4(value))
        return refuse(soap, ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS);
      break;
    case tt__NetworkHostType__IPv6:
      if (value == nullptr || !usable_ipv6(value))
        return refuse(soap, ONVIF_FAULT_DM_INVALID_IPV6_ADDRESS);
      break;
    case tt__NetworkHostType__DNS:
      if (value == nullptr || kiv_validate_dns_name(value) != 0)
        return refuse(soap, ONVIF_FAULT_DM_INVALID_DNS_NAME);
      break;
    }
    // value cannot be null for the three types handled above, which matters because a std::string
    // must not be built from a null pointer. The order of the request is kept.
    servers.emplace_back(value);
  }
  // A clock kept by NTP needs a server to keep it.
  if (!request->FromDHCP && servers.empty() && camera::clock::settings().ntp)
    return device::fault_with_subcode(soap, ONVIF_FAULT_DM_INVALID_DATE_TIME, "ter:TimeSyncedToNtp",
                                      "Current DateTimeType requires an NTP server");
  // The manual servers are handed over even when FromDHCP is true, so they are validated in both
  // cases.
  return camera::set_ntp(request->FromDHCP, servers) ? SOAP_OK : unwritable(soap);
}

// Validates addresses, their number, the search domains and the DHCP flag, in that order, and
// writes once at the end. The order decides which fault a request with several errors gets: a
// malformed address in a list that is too long is reported as the address, not the length.
int __tds__SetDNS(struct soap *soap, struct _tds__SetDNS *request, struct _tds__SetDNSResponse *) {
  std::vector<std::string> servers, domains;
  for (int i = 0; i < request->__sizeDNSManual; i++) {
    std::string address;
    // address_fault gives -1 for a good address, so the test is for >= 0 and not for non-zero: -1
    // is true as a condition, and row 0 would be false.
    if (int row = address_fault(request->DNSManual[i], address); row >= 0)
      return refuse(soap, row);
    servers.push_back(address);
  }
  if (servers.size() > camera::max_dns_servers)
    return invalid_arg(soap, "The device keeps two name servers at most");
  for (int i = 0; i < request->__sizeSearchDomain; i++) {
    const char *domain = request->SearchDomain[i];
    if (domain == nullptr || kiv_validate_dns_name(domain) != 0)
      return refuse(soap, ONVIF_FAULT_DM_INVALID_DNS_NAME);
    domains.emplace_back(domain);
  }
  // The name servers come from DHCP when the interface's address does.
  std::optional<camera::Dns> now = camera::dns();
  // Without the current settings there is nothing to compare FromDHCP with, so the request ends
  // before any write.
  if (!now.has_value())
    return unwritable(soap);
  // FromDHCP has to match the present state: true with true and false with false pass, the mixed
  // cases are refused. Changing the source of the address is the job of SetNetworkInterfaces.
  if (request->FromDHCP != now->dhcp)
    return invalid_arg(soap, "The name servers come from DHCP exactly when the interface's address does");
  // set_dns takes no DHCP flag; the comparison above has already made sure that the request does
  // not ask to change it.
  return camera::set_dns(servers, domains) ? SOAP_OK : unwritable(soap);
}

int __tds__SetNetworkDefaultGateway(struct soap *soap, struct _tds__SetNetworkDefaultGateway *request,
                                    struct _tds__SetNetworkDefaultGatewayResponse *) {
  // The two families are counted together, so one IPv4 and one IPv6 address make 2 and are
  // refused. After this at most one of the branches below has an address to read.
  if (request->__sizeIPv4Address + request->__sizeIPv6Address > 1)
    return refuse(soap, ONVIF_FAULT_DM_INVALID_GATEWAY_ADDRESS);
  // Stays empty when the request names no gateway, and is then passed on like that to
  // set_default_gateway.
  std::string address;
  if (request->__sizeIPv4Address == 1) {
    const char *a = request->IPv4Address[0];
    // Two faults are kept apart here: text that is not an IPv4 address is an invalid address,
    // while a real one that no host can have is an invalid gateway. The looser test must come
    // first, or the second fault would cover both cases.
    if (a == nullptr || !is_ipv4(a))
      return refuse(soap, ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS);
    if (!usable_ipv4(a))
      return refuse(soap, ONVIF_FAULT_DM_INVALID_GATEWAY_ADDRESS);
    address = a;
  } else if (request->__sizeIPv6Address == 1) {
    const char *a = request->IPv6Address[0];
    // The same split as for IPv4: a multicast address such as ff02::1 is valid IPv6 but is refused
    // as a gateway by the next test.
    if (a == nullptr || !is_ipv6(a))
      return refuse(soap, ONVIF_FAULT_DM_INVALID_IPV6_ADDRESS);
    if (!usable_ipv6(a))
      return refuse(soap, ONVIF_FAULT_DM_INVALID_GATEWAY_ADDRESS);
    address = a;
  }
  return camera::set_default_gateway(address) ? SOAP_OK : unwritable(soap);
}

int __tds__SetHostnameFromDHCP(struct soap *soap, struct _tds__SetHostnameFromDHCP *request,
                               struct _tds__SetHostnameFromDHCPResponse *response) {
  if (!camera::set_hostname_from_dhcp(request->FromDHCP))
    return unwritable(soap);
  // Set only after the write has succeeded; the failure path leaves the response untouched.
  response->RebootNeeded = false;
  return SOAP_OK;
}

namespace {

// What the camera's link and IPv6 can be: its link negotiates (it cannot be
// held at a speed), and it has no IPv6, so only a request that keeps IPv6
// off passes. SOAP_OK, or the fault for the first setting it cannot take.
int check_link_and_ipv6(struct soap *soap, const tt__NetworkInterfaceSetConfiguration *set) {
  // A missing Link means no change is asked for. Only an explicit AutoNegotiation of false is
  // refused.
  if (set->Link != nullptr && !set->Link->AutoNegotiation)
    return refuse(soap, ONVIF_FAULT_DM_INVALID_INTERFACE_SPEED);
  const tt__IPv6NetworkInterfaceSetConfiguration *ipv6 = set->IPv6;
  if (ipv6 == nullptr)
    return SOAP_OK;
  // No address is one the camera can take, a well-formed one included.
  if (ipv6->__sizeManual > 0)
    return refuse(soap, ONVIF_FAULT_DM_INVALID_IPV6_ADDRESS);
  // An explicit Off agrees with the camera's state and passes, as does a missing DHCP element.
  if (ipv6->DHCP != nullptr && *ipv6->DHCP != tt__IPv6DHCPConfiguration__Off)
    return device::fault_with_subcode(soap, ONVIF_FAULT_DM_NO_SUCH_SERVICE, "ter:InvalidDHCPv6",
                                      "The requested DHCPv6 mode is not supported");
  // Both flags are optional, so each pointer is tested before its value. Absent and false are
  // treated alike; only an explicit true is refused.
  if ((ipv6->Enabled != nullptr && *ipv6->Enabled) || (ipv6->AcceptRouterAdvert != nullptr && *ipv6->AcceptRouterAdvert))
    return invalid_arg(soap, "IPv6 cannot be enabled");
  return SOAP_OK;
}

} // namespace

// Compares the request with the interface as it is now and refuses what the camera cannot change,
// before the one write, set_ipv4. A refusal at any step thus leaves the interface as it was.
int __tds__SetNetworkInterfaces(struct soap *soap, struct _tds__SetNetworkInterfaces *request,
                                struct _tds__SetNetworkInterfacesResponse *response) {
  std::optional<camera::NetworkInterface> nic = camera::network_interface();
  if (!nic.has_value())
    return unwritable(soap);
  // The token is the interface's own name. The null test has to come first, because comparing a
  // std::string with a null pointer is undefined.
  if (request->InterfaceToken == nullptr || nic->name != request->InterfaceToken)
    return refuse(soap, ONVIF_FAULT_DM_INVALID_NETWORK_INTERFACE);
  const tt__NetworkInterfaceSetConfiguration *set = request->NetworkInterface;
  // The interface stays up, with the MTU it has: the camera changes neither.
  if (set->Enabled != nullptr && !*set->Enabled)
    return invalid_arg(soap, "The network interface cannot be disabled");
  // A client may send back the MTU it has read: with 1500 in force, 1500 passes and 1400 is
  // refused.
  if (set->MTU != nullptr && *set->MTU != kiv_util_get_mtu(nic->name.c_str()))
    return refuse(soap, ONVIF_FAULT_DM_INVALID_MTU_VALUE);
  // The helper has already put its fault on soap, so only the return code is passed on.
  if (check_link_and_ipv6(soap, set) != SOAP_OK)
    return SOAP_FAULT;
  const tt__IPv4NetworkInterfaceSetConfiguration *ipv4 = set->IPv4;
  // A request without an IPv4 part writes nothing and still succeeds, provided the checks above
  // passed.
  if (ipv4 != nullptr) {
    if (ipv4->Enabled != nullptr && !*ipv4->Enabled)
      return invalid_arg(soap, "IPv4 cannot be disabled");
    // A missing DHCP element keeps the present mode, so a client can change the address without
    // naming the mode.
    bool dhcp = ipv4->DHCP != nullptr ? *ipv4->DHCP : nic->dhcp;
    if (ipv4->__sizeManual > 1)
      return refuse(soap, ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS);
    // Starts from the present address and prefix, which a manual entry then replaces. If the
    // interface has its address from DHCP with prefix 24 and the request only turns DHCP off,
    // set_ipv4 gets false, that same address and 24, so the address is kept as a fixed one.
    std::string address = nic->address.has_value() ? nic->address->text : "";
    int prefix = nic->prefix_length;
    if (ipv4->__sizeManual == 1) {
      const tt__PrefixedIPv4Address &m = ipv4->Manual[0];
      // The order of the tests matters. The range check keeps a negative length from becoming a
      // huge number in the cast to guint, and keeps out 0, which usable_ipv4 passes to the same
      // validator to mean any prefix. Here the address is judged together with its real prefix.
      if (m.Address == nullptr || m.PrefixLength < 1 || m.PrefixLength > 31 || !is_ipv4(m.Address) ||
          kiv_validate_ipv4_address(m.Address, static_cast<guint>(m.PrefixLength)) != 0)
        return refuse(soap, ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS);
      address = m.Address;
      prefix = m.PrefixLength;
    }
    // A fixed configuration needs an address, from the request or from the interface. With DHCP an
    // empty one is accepted, as none may have been leased yet.
    if (!dhcp && address.empty())
      return refuse(soap, ONVIF_FAULT_DM_NO_IPV4_ADDRESS);
    if (!camera::set_ipv4(dhcp, address, prefix))
      return unwritable(soap);
  }
  response->RebootNeeded = false;
  return SOAP_OK;
}

// Reads the present RTSP settings, lays the request's entries over that copy and writes it once
// after the loop. A refused entry therefore also drops the RTSP changes of the entries before it.
// If RTSP is listed twice, the later entry decides.
int __tds__SetNetworkProtocols(struct soap *soap, struct _tds__SetNetworkProtocols *request,
                               struct _tds__SetNetworkProtocolsResponse *) {
  std::optional<camera::Rtsp> rtsp = camera::rtsp();
  if (!rtsp.has_value())
    return unwritable(soap);
  int http_port = services::http_port();
  for (int i = 0; i < request->__sizeNetworkProtocols; i++) {
    const tt__NetworkProtocol &p = request->NetworkProtocols[i];
    // The count is tested before the pointer, and the pointer before the value. A list of no ports
    // is allowed and means the port is not to change.
    if (p.__sizePort > 1 || (p.__sizePort == 1 && (p.Port == nullptr || *p.Port < 1 || *p.Port > 65535)))
      return invalid_arg(soap, "A protocol is served on one port from 1 to 65535");
    // 0 stands for "no port given". It cannot be confused with a requested port, since the check
    // above lets through only 1 to 65535.
    int port = p.__sizePort == 1 ? *p.Port : 0;
    switch (p.Name) {
    case tt__NetworkProtocolType__HTTP:
      // HTTP is this daemon: it stays on, where it listens.
      if (!p.Enabled || (port != 0 && port != http_port))
        return refuse(soap, ONVIF_FAULT_DM_SERVICE_NOT_SUPPORTED);
      break;
    // Refused whatever Enabled says, so a list that contains HTTPS fails as a whole.
    case tt__NetworkProtocolType__HTTPS: return refuse(soap, ONVIF_FAULT_DM_SERVICE_NOT_SUPPORTED);
    case tt__NetworkProtocolType__RTSP:
      // Compared with the port this daemon listens on, which RTSP cannot share. The check applies
      // even when the entry turns RTSP off.
      if (port == http_port)
        return device::fault_with_subcode(soap, ONVIF_FAULT_DM_SERVICE_NOT_SUPPORTED, "ter:PortAlreadyInUse",
                                          "The selected port is already in use");
      rtsp->enabled = p.Enabled;
      // Without a port the present one stays: an entry that only sets Enabled to false leaves the
      // port in place for when RTSP is turned on again.
      if (port != 0)
        rtsp->port = port;
      break;
    }
  }
  // Also called when the request lists no RTSP entry; the settings are then written back just as
  // they were read.
  return camera::set_rtsp(*rtsp) ? SOAP_OK : unwritable(soap);
}
