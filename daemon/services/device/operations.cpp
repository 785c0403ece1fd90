// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the device WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF core
// document (Core.xml). The operations it no longer describes take the class of
// their counterpart: the certificate and IEEE 802.1X operations that of the
// Security Service's, the remote discovery proxy's that of the discovery
// mode, UpgradeSystemFirmware that of the other firmware upgrades.
#include "operations.h"

#include <algorithm>

namespace device {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"AddIPAddressFilter", core::access_class::write_system, false},
    {"AddScopes", core::access_class::write_system, true},
    {"CreateCertificate", core::access_class::write_system, false},
    {"CreateDot1XConfiguration", core::access_class::write_system, false},
    {"CreateStorageConfiguration", core::access_class::actuate, false},
    {"CreateUsers", core::access_class::write_system, true},
    {"DeleteCertificates", core::access_class::unrecoverable, false},
    {"DeleteDot1XConfiguration", core::access_class::unrecoverable, false},
    {"DeleteGeoLocation", core::access_class::write_system, false},
    {"DeleteStorageConfiguration", core::access_class::actuate, false},
    {"DeleteUsers", core::access_class::write_system, true},
    {"GetAccessPolicy", core::access_class::read_system_secret, false},
    {"GetAuthFailureWarningConfiguration", core::access_class::read_system, false},
    {"GetAuthFailureWarningOptions", core::access_class::read_system, false},
    {"GetCACertificates", core::access_class::read_system_secret, false},
    {"GetCapabilities", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetCertificateInformation", core::access_class::read_system_secret, false},
    {"GetCertificates", core::access_class::read_system_secret, false},
    {"GetCertificatesStatus", core::access_class::read_system_secret, false},
    {"GetClientCertificateMode", core::access_class::read_system, false},
    {"GetDNS", core::access_class::read_system, true, core::runs::from_model},
    {"GetDPAddresses", core::access_class::read_system, false},
    {"GetDeviceInformation", core::access_class::read_system, true, core::runs::from_model},
    {"GetDiscoveryMode", core::access_class::read_system, true, core::runs::on_loop},
    {"GetDot11Capabilities", core::access_class::read_system, false},
    {"GetDot11Status", core::access_class::read_system, false},
    {"GetDot1XConfiguration", core::access_class::read_system_secret, false},
    {"GetDot1XConfigurations", core::access_class::read_system_secret, false},
    {"GetDynamicDNS", core::access_class::read_system, false},
    {"GetEndpointReference", core::access_class::pre_auth, false},
    {"GetGeoLocation", core::access_class::read_system, false},
    {"GetHostname", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetIPAddressFilter", core::access_class::read_system, false},
    {"GetNTP", core::access_class::read_system, true, core::runs::from_model},
    {"GetNetworkDefaultGateway", core::access_class::read_system, true, core::runs::from_model},
    {"GetNetworkInterfaces", core::access_class::read_system, true, core::runs::from_model},
    {"GetNetworkProtocols", core::access_class::read_system, true, core::runs::from_model},
    {"GetPasswordComplexityConfiguration", core::access_class::read_system, false},
    {"GetPasswordComplexityOptions", core::access_class::read_system, false},
    {"GetPasswordHistoryConfiguration", core::access_class::read_system, false},
    {"GetPkcs10Request", core::access_class::read_system, false},
    {"GetRelayOutputs", core::access_class::read_media, true, core::runs::from_model},
    {"GetRemoteDiscoveryMode", core::access_class::read_system, false},
    {"GetRemoteUser", core::access_class::read_system, false},
    {"GetScopes", core::access_class::read_system, true, core::runs::from_model},
    {"GetServiceCapabilities", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetServices", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetStorageConfiguration", core::access_class::read_media, false},
    {"GetStorageConfigurations", core::access_class::read_media, false},
    {"GetSystemBackup", core::access_class::read_system_secret, false},
    {"GetSystemDateAndTime", core::access_class::pre_auth, true, core::runs::on_loop},
    {"GetSystemLog", core::access_class::read_system_secret, true},
    {"GetSystemSupportInformation", core::access_class::read_system_secret, false},
    {"GetSystemUris", core::access_class::read_system, false},
    {"GetUsers", core::access_class::read_system_secret, true, core::runs::on_loop},
    {"GetWsdlUrl", core::access_class::pre_auth, false},
    {"GetZeroConfiguration", core::access_class::read_system, false},
    {"LoadCACertificates", core::access_class::write_system, false},
    {"LoadCertificateWithPrivateKey", core::access_class::write_system, false},
    {"LoadCertificates", core::access_class::write_system, false},
    {"RemoveIPAddressFilter", core::access_class::write_system, false},
    {"RemoveScopes", core::access_class::write_system, true},
    {"RestoreSystem", core::access_class::unrecoverable, false},
    {"ScanAvailableDot11Networks", core::access_class::read_system, false},
    {"SendAuxiliaryCommand", core::access_class::actuate, false},
    {"SetAccessPolicy", core::access_class::write_system, false},
    {"SetAuthFailureWarningConfiguration", core::access_class::write_system, false},
    {"SetCertificatesStatus", core::access_class::write_system, false},
    {"SetClientCertificateMode", core::access_class::write_system, false},
    {"SetDNS", core::access_class::write_system, true},
    {"SetDPAddresses", core::access_class::write_system, false},
    {"SetDiscoveryMode", core::access_class::write_system, true},
    {"SetDot1XConfiguration", core::access_class::write_system, false},
    {"SetDynamicDNS", core::access_class::write_system, false},
    {"SetGeoLocation", core::access_class::write_system, false},
    {"SetHashingAlgorithm", core::access_class::write_system, true},
    {"SetHostname", core::access_class::write_system, true},
    {"SetHostnameFromDHCP", core::access_class::write_system, true},
    {"SetIPAddressFilter", core::access_class::write_system, false},
    {"SetNTP", core::access_class::write_system, true},
    {"SetNetworkDefaultGateway", core::access_class::write_system, true},
    {"SetNetworkInterfaces", core::access_class::write_system, true},
    {"SetNetworkProtocols", core::access_class::write_system, true},
    {"SetPasswordComplexityConfiguration", core::access_class::write_system, false},
    {"SetPasswordHistoryConfiguration", core::access_class::write_system, false},
    {"SetRelayOutputSettings", core::access_class::actuate, true},
    {"SetRelayOutputState", core::access_class::actuate, true},
    {"SetRemoteDiscoveryMode", core::access_class::write_system, false},
    {"SetRemoteUser", core::access_class::write_system, false},
    {"SetScopes", core::access_class::write_system, true},
    {"SetStorageConfiguration", core::access_class::actuate, false},
    {"SetSystemDateAndTime", core::access_class::write_system, true},
    {"SetSystemFactoryDefault", core::access_class::unrecoverable, true},
    {"SetUser", core::access_class::write_system, true},
    {"SetZeroConfiguration", core::access_class::write_system, false},
    {"StartFirmwareUpgrade", core::access_class::unrecoverable, false},
    {"StartSystemRestore", core::access_class::unrecoverable, false},
    {"SystemReboot", core::access_class::unrecoverable, true},
    {"UpgradeSystemFirmware", core::access_class::unrecoverable, false},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

// Gives a view of the static table, not a copy, so it stays valid for the life of the program, and
// its length follows the array when a row is added. A new row must go in its sorted place or the
// build stops at the static_assert. Order is by character code, capitals before small letters:
// GetDNS, GetDPAddresses, GetDeviceInformation, because N and P come before e. The assert accepts
// equal neighbours, so it does not catch a name entered twice. Rows that leave out the last value
// take that member's default.
std::span<const core::operation> operations() { return rows; }

} // namespace device
