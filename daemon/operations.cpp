// The operations of the device, device I/O and media WSDLs (version 1.0
// namespaces), by the local name of their request elements.
#include "operations.h"

#include <algorithm>
#include <array>
#include <span>

#include "modules.h"

namespace operations {
namespace {

// Being listed means that the WSDL defines the operation, not that the daemon serves it:
// CreateUsers is here but has no operation in onvif_daemon.h. The order is by byte value, so
// capitals come before small letters: GetDNS and GetDPAddresses precede GetDeviceInformation,
// because N and P sort before e. Digits come before both, which puts GetDot11Status ahead of
// GetDot1XConfiguration.
constexpr std::string_view device_operations[] = {
    "AddIPAddressFilter", "AddScopes", "CreateCertificate", "CreateDot1XConfiguration",
    "CreateStorageConfiguration", "CreateUsers", "DeleteCertificates", "DeleteDot1XConfiguration",
    "DeleteGeoLocation", "DeleteStorageConfiguration", "DeleteUsers", "GetAccessPolicy",
    "GetAuthFailureWarningConfiguration", "GetAuthFailureWarningOptions", "GetCACertificates",
    "GetCapabilities", "GetCertificateInformation", "GetCertificates", "GetCertificatesStatus",
    "GetClientCertificateMode", "GetDNS", "GetDPAddresses", "GetDeviceInformation", "GetDiscoveryMode",
    "GetDot11Capabilities", "GetDot11Status", "GetDot1XConfiguration", "GetDot1XConfigurations",
    "GetDynamicDNS", "GetEndpointReference", "GetGeoLocation", "GetHostname", "GetIPAddressFilter",
    "GetNTP", "GetNetworkDefaultGateway", "GetNetworkInterfaces", "GetNetworkProtocols",
    "GetPasswordComplexityConfiguration", "GetPasswordComplexityOptions", "GetPasswordHistoryConfiguration",
    "GetPkcs10Request", "GetRelayOutputs", "GetRemoteDiscoveryMode", "GetRemoteUser", "GetScopes",
    "GetServiceCapabilities", "GetServices", "GetStorageConfiguration", "GetStorageConfigurations",
    "GetSystemBackup", "GetSystemDateAndTime", "GetSystemLog", "GetSystemSupportInformation", "GetSystemUris",
    "GetUsers", "GetWsdlUrl", "GetZeroConfiguration", "LoadCACertificates", "LoadCertificateWithPrivateKey",
    "LoadCertificates", "RemoveIPAddressFilter", "RemoveScopes", "RestoreSystem", "ScanAvailableDot11Networks",
    "SendAuxiliaryCommand", "SetAccessPolicy", "SetAuthFailureWarningConfiguration", "SetCertificatesStatus",
    "SetClientCertificateMode", "SetDNS", "SetDPAddresses", "SetDiscoveryMode", "SetDot1XConfiguration",
    "SetDynamicDNS", "SetGeoLocation", "SetHashingAlgorithm", "SetHostname", "SetHostnameFromDHCP",
    "SetIPAddressFilter", "SetNTP", "SetNetworkDefaultGateway", "SetNetworkInterfaces", "SetNetworkProtocols",
    "SetPasswordComplexityConfiguration", "SetPasswordHistoryConfiguration", "SetRelayOutputSettings",
    "SetRelayOutputState", "SetRemoteDiscoveryMode", "SetRemoteUser", "SetScopes", "SetStorageConfiguration",
    "SetSystemDateAndTime", "SetSystemFactoryDefault", "SetUser", "SetZeroConfiguration",
    "StartFirmwareUpgrade", "StartSystemRestore", "SystemReboot", "UpgradeSystemFirmware",
};

// Some names recur in the other lists, such as GetRelayOutputs for the device service,
// GetVideoSources for media and GetServiceCapabilities for both. A name alone therefore does not
// identify an operation, and each service keeps its own list.
constexpr std::string_view deviceio_operations[] = {
    "GetAudioOutputConfiguration", "GetAudioOutputConfigurationOptions", "GetAudioOutputs",
    "GetAudioSourceConfiguration", "GetAudioSourceConfigurationOptions", "GetAudioSources",
    "GetDigitalInputConfigurationOptions", "GetDigitalInputs", "GetRelayOutputOptions", "GetRelayOutputs",
    "GetSerialPortConfiguration", "GetSerialPortConfigurationOptions", "GetSerialPorts",
    "GetServiceCapabilities", "GetVideoOutputConfiguration", "GetVideoOutputConfigurationOptions",
    "GetVideoOutputs", "GetVideoSourceConfiguration", "GetVideoSourceConfigurationOptions", "GetVideoSources",
    "SendReceiveSerialCommand", "SetAudioOutputConfiguration", "SetAudioSourceConfiguration",
    "SetDigitalInputConfigurations", "SetRelayOutputSettings", "SetRelayOutputState",
    "SetSerialPortConfiguration", "SetVideoOutputConfiguration", "SetVideoSourceConfiguration",
};

// Where one name is the start of another, the shorter comes first: GetOSD, then GetOSDOptions,
// then GetOSDs, since O sorts before s. Keep to this when adding names, as an alphabetical sort
// that ignores case would swap the last two.
constexpr std::string_view media_operations[] = {
    "AddAudioDecoderConfiguration", "AddAudioEncoderConfiguration", "AddAudioOutputConfiguration",
    "AddAudioSourceConfiguration", "AddMetadataConfiguration", "AddPTZConfiguration",
    "AddVideoAnalyticsConfiguration", "AddVideoEncoderConfiguration", "AddVideoSourceConfiguration",
    "CreateOSD", "CreateProfile", "DeleteOSD", "DeleteProfile", "GetAudioDecoderConfiguration",
    "GetAudioDecoderConfigurationOptions", "GetAudioDecoderConfigurations", "GetAudioEncoderConfiguration",
    "GetAudioEncoderConfigurationOptions", "GetAudioEncoderConfigurations", "GetAudioOutputConfiguration",
    "GetAudioOutputConfigurationOptions", "GetAudioOutputConfigurations", "GetAudioOutputs",
    "GetAudioSourceConfiguration", "GetAudioSourceConfigurationOptions", "GetAudioSourceConfigurations",
    "GetAudioSources", "GetCompatibleAudioDecoderConfigurations", "GetCompatibleAudioEncoderConfigurations",
    "GetCompatibleAudioOutputConfigurations", "GetCompatibleAudioSourceConfigurations",
    "GetCompatibleMetadataConfigurations", "GetCompatibleVideoAnalyticsConfigurations",
    "GetCompatibleVideoEncoderConfigurations", "GetCompatibleVideoSourceConfigurations",
    "GetGuaranteedNumberOfVideoEncoderInstances", "GetMetadataConfiguration", "GetMetadataConfigurationOptions",
    "GetMetadataConfigurations", "GetOSD", "GetOSDOptions", "GetOSDs", "GetProfile", "GetProfiles",
    "GetServiceCapabilities", "GetSnapshotUri", "GetStreamUri", "GetVideoAnalyticsConfiguration",
    "GetVideoAnalyticsConfigurations", "GetVideoEncoderConfiguration", "GetVideoEncoderConfigurationOptions",
    "GetVideoEncoderConfigurations", "GetVideoSourceConfiguration", "GetVideoSourceConfigurationOptions",
    "GetVideoSourceConfigurations", "GetVideoSourceModes", "GetVideoSources", "RemoveAudioDecoderConfiguration",
    "RemoveAudioEncoderConfiguration", "RemoveAudioOutputConfiguration", "RemoveAudioSourceConfiguration",
    "RemoveMetadataConfiguration", "RemovePTZConfiguration", "RemoveVideoAnalyticsConfiguration",
    "RemoveVideoEncoderConfiguration", "RemoveVideoSourceConfiguration", "SetAudioDecoderConfiguration",
    "SetAudioEncoderConfiguration", "SetAudioOutputConfiguration", "SetAudioSourceConfiguration",
    "SetMetadataConfiguration", "SetOSD", "SetSynchronizationPoint", "SetVideoAnalyticsConfiguration",
    "SetVideoEncoderConfiguration", "SetVideoSourceConfiguration", "SetVideoSourceMode",
    "StartMulticastStreaming", "StopMulticastStreaming",
};

// Pairs a namespace with its operation names. Both members are views that own nothing, which works
// because they refer to constants that live as long as the program.
struct Service {
  std::string_view ns;
  std::span<const std::string_view> names;  // sorted
};

// The namespaces come from the same constants that modules.cpp registers, so lookup and
// registration cannot drift apart. A new list has to be entered here, or neither the lookup nor
// the order check below will see it. The order of the rows does not matter, because their
// namespaces differ.
constexpr std::array services = {
    Service{modules::device_ns, device_operations},
    Service{modules::deviceio_ns, deviceio_operations},
    Service{modules::media_ns, media_operations},
};

// A misplaced name stops the build here; otherwise the binary search could miss names that are in
// the list. Repeated names would pass this check, and they do not upset the search.
static_assert(std::ranges::all_of(services, [](const Service &s) { return std::ranges::is_sorted(s.names); }),
              "operation lists are kept sorted for the binary search");

} // namespace

// Picks the list by exact namespace and then searches only that list, so a name from another
// service does not count: GetRelayOutputOptions is found under deviceio_ns but gives false under
// device_ns. Matching is case-sensitive and takes the local name without a prefix, so tds:GetDNS
// would not be found. An empty name gives false as well.
bool defined(std::string_view ns, std::string_view name) {
  for (const Service &s : services)
    if (s.ns == ns)
      return std::ranges::binary_search(s.names, name);
  // Reached when no row has the namespace. That includes namespaces the daemon's table binds but
  // has no operation list for, such as the PTZ and events ones, so false can mean an unknown
  // service as well as an unknown operation.
  return false;
}

} // namespace operations
