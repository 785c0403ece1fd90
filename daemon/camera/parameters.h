/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Every camera parameter the daemon reads or writes, named once. Only the
// camera model's own files include this header: the services and the
// discovery responder read the model (camera.h).
#pragma once

#include <string>

namespace kivd::camera::param {

// The device: who made it, what it is, where it is mounted.
inline constexpr char manufacturer[] = "root.Brand.Brand";
inline constexpr char model[] = "root.Brand.ProdNbr";
inline constexpr char short_name[] = "root.Brand.ProdShortName";
inline constexpr char firmware[] = "root.Properties.Firmware.Version";
inline constexpr char serial_number[] = "root.Properties.System.SerialNumber";
inline constexpr char hardware_id[] = "root.Properties.System.HardwareID";
inline constexpr char location[] = "root.Onvif.Location";

// The network: its one interface, how it gets its addresses, its resolver,
// gateway, time servers and RTSP server.
inline constexpr char hostname[] = "root.Network.HostName";
inline constexpr char hostname_from_dhcp[] = "root.Network.HostNameFromDHCP";
inline constexpr char interface_name[] = "root.Network.InterfaceName";
inline constexpr char mac_address[] = "root.Network.MACAddress";
inline constexpr char ip_address[] = "root.Network.IPAddress";
inline constexpr char subnet_mask[] = "root.Network.SubnetMask";
inline constexpr char boot_proto[] = "root.Network.BootProto";
inline constexpr char default_router[] = "root.Network.DefaultRouter";
inline constexpr char dns_server1[] = "root.Network.DNSServer1";
inline constexpr char dns_server2[] = "root.Network.DNSServer2";
inline constexpr char domain_name[] = "root.Network.DomainName";
inline constexpr char ntp_server[] = "root.Time.NTP.Server";
inline constexpr char ntp_from_dhcp[] = "root.Time.ObtainFromDHCP";
// The camera's clock: its difference from the machine's clock in
// microseconds (the emulated camera's; a device whose clock is set for real
// has none), its POSIX TZ string, whether daylight saving is on, and whether
// NTP or a manual setting keeps it ("NTP" or "Manual").
inline constexpr char clock_offset[] = "root.Time.ClockOffset";
inline constexpr char time_zone[] = "root.Time.POSIXTimeZone";
inline constexpr char daylight_savings[] = "root.Time.DST.Enabled";
inline constexpr char sync_source[] = "root.Time.SyncSource";
inline constexpr char rtsp_enabled[] = "root.Network.RTSP.Enabled";
inline constexpr char rtsp_port[] = "root.Network.RTSP.Port";

// The image sources: their number, and per source n (from 0) its
// resolution ("WIDTHxHEIGHT") and frame rate.
inline constexpr char source_count[] = "root.ImageSource.NbrOfSources";
inline std::string source_resolution(unsigned n) { return "root.ImageSource.I" + std::to_string(n) + ".Resolution"; }
inline std::string source_framerate(unsigned n) { return "root.ImageSource.I" + std::to_string(n) + ".Framerate"; }

// The media configuration names the profiles by their tokens; what each
// profile holds is the camera's: per profile token P the parameters
// root.Media.Profile.P.{Name, VideoSourceConfiguration,
// VideoEncoderConfiguration, StreamPath, PTZConfiguration}, and per
// configuration token C the groups root.Media.VideoSourceConfiguration.C and
// root.Media.VideoEncoderConfiguration.C. root.Media lists every
// configuration token.
inline constexpr char source_configurations[] = "root.Media.VideoSourceConfigurations";
inline constexpr char encoder_configurations[] = "root.Media.VideoEncoderConfigurations";
// The group of a profile's parameters; the daemon adds and removes those of
// the profiles it creates.
inline std::string profile_group(const std::string &token) { return "root.Media.Profile." + token; }
inline std::string profile(const std::string &token, const char *key) { return profile_group(token) + "." + key; }
inline std::string source_configuration(const std::string &token, const char *key) {
  return "root.Media.VideoSourceConfiguration." + token + "." + key;
}
inline std::string encoder_configuration(const std::string &token, const char *key) {
  return "root.Media.VideoEncoderConfiguration." + token + "." + key;
}

} // namespace kivd::camera::param
