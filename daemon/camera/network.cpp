// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera model's network settings.
#include "camera/camera.h"
#include "holders.h"
#include "kivutil.h"
#include "camera/parameters.h"

namespace kivd::camera {
namespace {

// Turns the camera's network, time-server and RTSP parameters into typed values and back. A getter
// names its parameters in one Values and parses their texts: a missing essential value gives
// nullopt, while a lesser one that does not parse is left out. A setter formats its values as
// parameter text and chains the writes with &&, so the first refused write ends it and the writes
// before it stay in place.
bool from_dhcp(const Values &v) { return g_ascii_strcasecmp(v.text(param::boot_proto), "dhcp") == 0; }

} // namespace

std::optional<std::string> hostname() {
  Values v({param::hostname});
  const char *name = v.get(param::hostname);
  if (name == nullptr)
    return std::nullopt;
  return std::string(name);
}

bool set_hostname(const char *name) { return write(param::hostname, name); }

std::optional<NetworkInterface> network_interface() {
  Values v({param::interface_name, param::mac_address, param::ip_address, param::subnet_mask, param::boot_proto});
  const char *name = v.get(param::interface_name);
  if (!v.ok() || name == nullptr || *name == '\0')
    return std::nullopt;
  NetworkInterface nic{name, v.text(param::mac_address), from_dhcp(v), std::nullopt, 0};
  std::optional<Address> address = parse_address(v.get(param::ip_address));
  int prefix = prefix_length(v.get(param::subnet_mask));
  // The address and its prefix are set together or not at all: an IPv6 address or an unusable mask
  // leaves the interface without an address and with prefix 0.
  if (address.has_value() && !address->ipv6 && prefix >= 0) {
    nic.address = address;
    nic.prefix_length = prefix;
  }
  return nic;
}

std::optional<Dns> dns() {
  Values v({param::boot_proto, param::dns_server1, param::dns_server2, param::domain_name});
  if (!v.ok())
    return std::nullopt;
  Dns d{from_dhcp(v), {}, words(v.get(param::domain_name))};
  for (const char *p : {param::dns_server1, param::dns_server2})
    if (std::optional<Address> a = parse_address(v.get(p)))
      d.servers.push_back(*a); // unset, or no address: left out
  return d;
}

std::optional<Ntp> ntp() {
  Values v({param::ntp_server, param::ntp_from_dhcp});
  if (!v.ok())
    return std::nullopt;
  Ntp n{is_yes(v.get(param::ntp_from_dhcp)), {}};
  // An address is tried before a name, so text that parses as an address is never listed as a DNS
  // name. An entry that is neither is dropped without failing the others.
  for (const std::string &name : words(v.get(param::ntp_server))) {
    if (std::optional<Address> a = parse_address(name.c_str()))
      n.servers.push_back({a->ipv6 ? NtpServer::Kind::ipv6 : NtpServer::Kind::ipv4, name});
    else if (kiv_validate_dns_name(name.c_str()) == 0)
      n.servers.push_back({NtpServer::Kind::dns_name, name});
  }
  return n;
}

bool set_hostname_from_dhcp(bool on) { return write(param::hostname_from_dhcp, on ? "yes" : "no"); }

std::optional<bool> hostname_from_dhcp() {
  Values v({param::hostname_from_dhcp});
  const char *on = v.get(param::hostname_from_dhcp);
  // An unset parameter is reported as nullopt, distinct from one that says no.
  if (on == nullptr)
    return std::nullopt;
  return is_yes(on);
}

namespace {

bool set(const char *name, const std::string &value) { return write(name, value); }

std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words)
    out += (out.empty() ? "" : " ") + w;
  return out;
}

} // namespace

bool set_ntp(bool dhcp, const std::vector<std::string> &servers) {
  return set(param::ntp_from_dhcp, dhcp ? "yes" : "no") && set(param::ntp_server, joined(servers));
}

bool set_dns(const std::vector<std::string> &servers, const std::vector<std::string> &domains) {
  // Both server parameters are written each time, with an empty text for a server not given, so
  // that a shorter list clears what the longer one left.
  return set(param::dns_server1, servers.size() > 0 ? servers[0] : "") &&
         set(param::dns_server2, servers.size() > 1 ? servers[1] : "") && set(param::domain_name, joined(domains));
}

bool set_default_gateway(const std::string &address) { return set(param::default_router, address); }

bool set_ipv4(bool dhcp, const std::string &address, int prefix_length) {
  // With DHCP the address and prefix arguments are ignored, and the stored static address stays as
  // it was.
  if (dhcp)
    return set(param::boot_proto, "dhcp");
  // Prefix 0 is apart because shifting a 32-bit value by 32 is undefined. Prefix 24 shifts by 8 to
  // 0xFFFFFF00, printed as 255.255.255.0. The prefix must lie in 0 to 32.
  guint32 mask = prefix_length == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix_length);
  g_autofree gchar *netmask =
      g_strdup_printf("%u.%u.%u.%u", mask >> 24, (mask >> 16) & 0xFF, (mask >> 8) & 0xFF, mask & 0xFF);
  // The switch to static addressing comes last, so a refused address or mask leaves the boot
  // protocol unchanged.
  return set(param::ip_address, address) && set(param::subnet_mask, netmask) && set(param::boot_proto, "none");
}

bool set_rtsp(const Rtsp &rtsp) {
  return set(param::rtsp_port, std::to_string(rtsp.port)) && set(param::rtsp_enabled, rtsp.enabled ? "yes" : "no");
}

std::optional<Address> default_gateway() {
  Values v({param::default_router});
  return parse_address(v.get(param::default_router));
}

std::optional<Rtsp> rtsp() {
  Values v({param::rtsp_enabled, param::rtsp_port});
  Rtsp r;
  if (!v.ok() || !parse_int(v.get(param::rtsp_port), 1, 65535, &r.port))
    return std::nullopt;
  r.enabled = is_yes(v.get(param::rtsp_enabled));
  return r;
}

} // namespace kivd::camera
