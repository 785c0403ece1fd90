/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The daemon's service interface for soapcpp2: the operations it
// serves, the WS-Security header it reads and the records only it needs.
// The records that the library fills come from the shared interface.

#import "records.h"

//gsoap wsse     schema namespace: http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd
//gsoap wsse     schema elementForm: qualified
//gsoap wsse     schema attributeForm: unqualified
//gsoap wsu      schema namespace: http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd
//gsoap wsu      schema elementForm: qualified
//gsoap wsu      schema attributeForm: qualified
//gsoap wsa5     schema namespace: http://www.w3.org/2005/08/addressing
//gsoap wsa5     schema elementForm: qualified
// The service namespaces qualify their elements, as the ONVIF WSDLs do.
//gsoap tds      schema elementForm: qualified
//gsoap tmd      schema elementForm: qualified
//gsoap trt      schema elementForm: qualified

// ---- WS-Security UsernameToken (only what the daemon checks) ----

struct _wsse__Password
{
    char *__item;
    @char *Type;
};

struct _wsse__Nonce
{
    char *__item;
    @char *EncodingType;
};

struct _wsse__UsernameToken
{
    char *Username;
    struct _wsse__Password *Password;
    struct _wsse__Nonce *Nonce;
    char *wsu__Created;
    @char *wsu__Id;
};

struct _wsse__Security
{
    struct _wsse__UsernameToken *UsernameToken;
};

// ---- WS-Addressing headers that clients may send (marked mustUnderstand
// by some); the daemon accepts and ignores them ----

struct wsa5__EndpointReferenceType
{
    char *Address 1;
};

struct SOAP_ENV__Header
{
    mustUnderstand struct _wsse__Security *wsse__Security 0;
    char *wsa5__MessageID 0;
    char *wsa5__To 0;
    char *wsa5__Action 0;
    struct wsa5__EndpointReferenceType *wsa5__ReplyTo 0;
};

// ---- Device service records ----

struct tt__Time
{
    int Hour;
    int Minute;
    int Second;
};

struct tt__Date
{
    int Year;
    int Month;
    int Day;
};

struct tt__DateTime
{
    struct tt__Time *Time 1;
    struct tt__Date *Date 1;
};

struct tt__TimeZone
{
    char *TZ 1;
};

enum tt__SetDateTimeType { tt__SetDateTimeType__Manual, tt__SetDateTimeType__NTP };

struct tt__SystemDateTime
{
    enum tt__SetDateTimeType DateTimeType;
    bool DaylightSavings;
    struct tt__TimeZone *TimeZone 0;
    struct tt__DateTime *UTCDateTime 0;
    struct tt__DateTime *LocalDateTime 0;
};

// ---- Device service ----

//gsoap tds service name: Device
//gsoap tds service style: document
//gsoap tds service encoding: literal
//gsoap tds service namespace: http://www.onvif.org/ver10/device/wsdl

struct _tds__GetSystemDateAndTime
{
};

struct _tds__GetSystemDateAndTimeResponse
{
    struct tt__SystemDateTime *SystemDateAndTime 1;
};

//gsoap tds service method-action: GetSystemDateAndTime http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime
int __tds__GetSystemDateAndTime(struct _tds__GetSystemDateAndTime *tds__GetSystemDateAndTime,
                                struct _tds__GetSystemDateAndTimeResponse *tds__GetSystemDateAndTimeResponse);

// GetServices

struct tt__OnvifVersion
{
    int Major 1;
    int Minor 1;
};

struct _tds__Service_Capabilities
{
    _XML __any;
};

struct tds__Service
{
    char *Namespace 1;
    char *XAddr 1;
    struct _tds__Service_Capabilities *Capabilities 0;
    struct tt__OnvifVersion *Version 1;
};

struct _tds__GetServices
{
    bool IncludeCapability 1;
};

struct _tds__GetServicesResponse
{
    $int __sizeService;
    struct tds__Service *Service 1;
};

//gsoap tds service method-action: GetServices http://www.onvif.org/ver10/device/wsdl/GetServices
int __tds__GetServices(struct _tds__GetServices *tds__GetServices,
                       struct _tds__GetServicesResponse *tds__GetServicesResponse);

// GetServiceCapabilities

struct _tds__GetServiceCapabilities
{
};

struct _tds__GetServiceCapabilitiesResponse
{
    struct tds__DeviceServiceCapabilities *Capabilities 1;
};

//gsoap tds service method-action: GetServiceCapabilities http://www.onvif.org/ver10/device/wsdl/GetServiceCapabilities
int __tds__GetServiceCapabilities(struct _tds__GetServiceCapabilities *tds__GetServiceCapabilities,
                                  struct _tds__GetServiceCapabilitiesResponse *tds__GetServiceCapabilitiesResponse);

// GetCapabilities (the older, structured form)

enum tt__CapabilityCategory
{
    tt__CapabilityCategory__All,
    tt__CapabilityCategory__Analytics,
    tt__CapabilityCategory__Device,
    tt__CapabilityCategory__Events,
    tt__CapabilityCategory__Imaging,
    tt__CapabilityCategory__Media,
    tt__CapabilityCategory__PTZ
};

struct tt__IOCapabilities
{
    int *InputConnectors 0;
    int *RelayOutputs 0;
};

struct tt__DeviceCapabilities
{
    char *XAddr 1;
    struct tt__IOCapabilities *IO 0;
};

struct tt__RealTimeStreamingCapabilities
{
    bool *RTPMulticast 0;
    bool *RTP_USCORETCP 0;
    bool *RTP_USCORERTSP_USCORETCP 0;
};

struct tt__MediaCapabilities
{
    char *XAddr 1;
    struct tt__RealTimeStreamingCapabilities *StreamingCapabilities 1;
};

struct tt__DeviceIOCapabilities
{
    char *XAddr 1;
    int VideoSources 1;
    int VideoOutputs 1;
    int AudioSources 1;
    int AudioOutputs 1;
    int RelayOutputs 1;
};

struct tt__CapabilitiesExtension
{
    struct tt__DeviceIOCapabilities *DeviceIO 0;
};

struct tt__Capabilities
{
    struct tt__DeviceCapabilities *Device 0;
    struct tt__MediaCapabilities *Media 0;
    struct tt__CapabilitiesExtension *Extension 0;
};

struct _tds__GetCapabilities
{
    $int __sizeCategory;
    enum tt__CapabilityCategory *Category 0;
};

struct _tds__GetCapabilitiesResponse
{
    struct tt__Capabilities *Capabilities 1;
};

//gsoap tds service method-action: GetCapabilities http://www.onvif.org/ver10/device/wsdl/GetCapabilities
int __tds__GetCapabilities(struct _tds__GetCapabilities *tds__GetCapabilities,
                           struct _tds__GetCapabilitiesResponse *tds__GetCapabilitiesResponse);

// GetDeviceInformation

struct _tds__GetDeviceInformation
{
};

struct _tds__GetDeviceInformationResponse
{
    char *Manufacturer 1;
    char *Model 1;
    char *FirmwareVersion 1;
    char *SerialNumber 1;
    char *HardwareId 1;
};

//gsoap tds service method-action: GetDeviceInformation http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation
int __tds__GetDeviceInformation(struct _tds__GetDeviceInformation *tds__GetDeviceInformation,
                                struct _tds__GetDeviceInformationResponse *tds__GetDeviceInformationResponse);

// GetHostname / SetHostname

struct tt__HostnameInformation
{
    bool FromDHCP 1;
    char *Name 0;
};

struct _tds__GetHostname
{
};

struct _tds__GetHostnameResponse
{
    struct tt__HostnameInformation *HostnameInformation 1;
};

//gsoap tds service method-action: GetHostname http://www.onvif.org/ver10/device/wsdl/GetHostname
int __tds__GetHostname(struct _tds__GetHostname *tds__GetHostname,
                       struct _tds__GetHostnameResponse *tds__GetHostnameResponse);

struct _tds__SetHostname
{
    char *Name 1;
};

struct _tds__SetHostnameResponse
{
};

//gsoap tds service method-action: SetHostname http://www.onvif.org/ver10/device/wsdl/SetHostname
int __tds__SetHostname(struct _tds__SetHostname *tds__SetHostname,
                       struct _tds__SetHostnameResponse *tds__SetHostnameResponse);

// SystemReboot

struct _tds__SystemReboot
{
};

struct _tds__SystemRebootResponse
{
    char *Message 1;
};

//gsoap tds service method-action: SystemReboot http://www.onvif.org/ver10/device/wsdl/SystemReboot
int __tds__SystemReboot(struct _tds__SystemReboot *tds__SystemReboot,
                        struct _tds__SystemRebootResponse *tds__SystemRebootResponse);

// Relay outputs on the device service

struct tt__RelayOutput
{
    @char *token 1;
    struct tt__RelayOutputSettings *Properties 1;
};

struct _tds__GetRelayOutputs
{
};

struct _tds__GetRelayOutputsResponse
{
    $int __sizeRelayOutputs;
    struct tt__RelayOutput *RelayOutputs 0;
};

//gsoap tds service method-action: GetRelayOutputs http://www.onvif.org/ver10/device/wsdl/GetRelayOutputs
int __tds__GetRelayOutputs(struct _tds__GetRelayOutputs *tds__GetRelayOutputs,
                           struct _tds__GetRelayOutputsResponse *tds__GetRelayOutputsResponse);

struct _tds__SetRelayOutputSettings
{
    char *RelayOutputToken 1;
    struct tt__RelayOutputSettings *Properties 1;
};

struct _tds__SetRelayOutputSettingsResponse
{
};

//gsoap tds service method-action: SetRelayOutputSettings http://www.onvif.org/ver10/device/wsdl/SetRelayOutputSettings
int __tds__SetRelayOutputSettings(struct _tds__SetRelayOutputSettings *tds__SetRelayOutputSettings,
                                  struct _tds__SetRelayOutputSettingsResponse *tds__SetRelayOutputSettingsResponse);

enum tt__RelayLogicalState { tt__RelayLogicalState__active, tt__RelayLogicalState__inactive };

struct _tds__SetRelayOutputState
{
    char *RelayOutputToken 1;
    enum tt__RelayLogicalState LogicalState 1;
};

struct _tds__SetRelayOutputStateResponse
{
};

//gsoap tds service method-action: SetRelayOutputState http://www.onvif.org/ver10/device/wsdl/SetRelayOutputState
int __tds__SetRelayOutputState(struct _tds__SetRelayOutputState *tds__SetRelayOutputState,
                               struct _tds__SetRelayOutputStateResponse *tds__SetRelayOutputStateResponse);

// GetScopes

enum tt__ScopeDefinition { tt__ScopeDefinition__Fixed, tt__ScopeDefinition__Configurable };

struct tt__Scope
{
    enum tt__ScopeDefinition ScopeDef 1;
    char *ScopeItem 1;
};

struct _tds__GetScopes
{
};

struct _tds__GetScopesResponse
{
    $int __sizeScopes;
    struct tt__Scope *Scopes 1;
};

//gsoap tds service method-action: GetScopes http://www.onvif.org/ver10/device/wsdl/GetScopes
int __tds__GetScopes(struct _tds__GetScopes *tds__GetScopes, struct _tds__GetScopesResponse *tds__GetScopesResponse);

// GetNetworkInterfaces (the interface's name, address, MTU and IPv4
// configuration; link settings and IPv6 are not served)

struct tt__NetworkInterfaceInfo
{
    char *Name 0;
    char *HwAddress 1;
    int *MTU 0;
};

struct tt__PrefixedIPv4Address
{
    char *Address 1;
    int PrefixLength 1;
};

struct tt__IPv4Configuration
{
    $int __sizeManual;
    struct tt__PrefixedIPv4Address *Manual 0;
    struct tt__PrefixedIPv4Address *LinkLocal 0;
    struct tt__PrefixedIPv4Address *FromDHCP 0;
    bool DHCP 1;
};

struct tt__IPv4NetworkInterface
{
    bool Enabled 1;
    struct tt__IPv4Configuration *Config 1;
};

struct tt__NetworkInterface
{
    @char *token 1;
    bool Enabled 1;
    struct tt__NetworkInterfaceInfo *Info 0;
    struct tt__IPv4NetworkInterface *IPv4 0;
};

struct _tds__GetNetworkInterfaces
{
};

struct _tds__GetNetworkInterfacesResponse
{
    $int __sizeNetworkInterfaces;
    struct tt__NetworkInterface *NetworkInterfaces 1;
};

//gsoap tds service method-action: GetNetworkInterfaces http://www.onvif.org/ver10/device/wsdl/GetNetworkInterfaces
int __tds__GetNetworkInterfaces(struct _tds__GetNetworkInterfaces *tds__GetNetworkInterfaces,
                                struct _tds__GetNetworkInterfacesResponse *tds__GetNetworkInterfacesResponse);

// GetDNS, GetNTP, GetNetworkDefaultGateway

enum tt__IPType { tt__IPType__IPv4, tt__IPType__IPv6 };

struct tt__IPAddress
{
    enum tt__IPType Type 1;
    char *IPv4Address 0;
    char *IPv6Address 0;
};

struct tt__DNSInformation
{
    bool FromDHCP 1;
    $int __sizeSearchDomain;
    char **SearchDomain 0;
    $int __sizeDNSFromDHCP;
    struct tt__IPAddress *DNSFromDHCP 0;
    $int __sizeDNSManual;
    struct tt__IPAddress *DNSManual 0;
};

struct _tds__GetDNS
{
};

struct _tds__GetDNSResponse
{
    struct tt__DNSInformation *DNSInformation 1;
};

//gsoap tds service method-action: GetDNS http://www.onvif.org/ver10/device/wsdl/GetDNS
int __tds__GetDNS(struct _tds__GetDNS *tds__GetDNS, struct _tds__GetDNSResponse *tds__GetDNSResponse);

enum tt__NetworkHostType { tt__NetworkHostType__IPv4, tt__NetworkHostType__IPv6, tt__NetworkHostType__DNS };

struct tt__NetworkHost
{
    enum tt__NetworkHostType Type 1;
    char *IPv4Address 0;
    char *IPv6Address 0;
    char *DNSname 0;
};

struct tt__NTPInformation
{
    bool FromDHCP 1;
    $int __sizeNTPFromDHCP;
    struct tt__NetworkHost *NTPFromDHCP 0;
    $int __sizeNTPManual;
    struct tt__NetworkHost *NTPManual 0;
};

struct _tds__GetNTP
{
};

struct _tds__GetNTPResponse
{
    struct tt__NTPInformation *NTPInformation 1;
};

//gsoap tds service method-action: GetNTP http://www.onvif.org/ver10/device/wsdl/GetNTP
int __tds__GetNTP(struct _tds__GetNTP *tds__GetNTP, struct _tds__GetNTPResponse *tds__GetNTPResponse);

struct tt__NetworkGateway
{
    $int __sizeIPv4Address;
    char **IPv4Address 0;
    $int __sizeIPv6Address;
    char **IPv6Address 0;
};

struct _tds__GetNetworkDefaultGateway
{
};

struct _tds__GetNetworkDefaultGatewayResponse
{
    struct tt__NetworkGateway *NetworkGateway 1;
};

//gsoap tds service method-action: GetNetworkDefaultGateway http://www.onvif.org/ver10/device/wsdl/GetNetworkDefaultGateway
int __tds__GetNetworkDefaultGateway(struct _tds__GetNetworkDefaultGateway *tds__GetNetworkDefaultGateway,
                                    struct _tds__GetNetworkDefaultGatewayResponse *tds__GetNetworkDefaultGatewayResponse);

// GetNetworkProtocols

enum tt__NetworkProtocolType { tt__NetworkProtocolType__HTTP, tt__NetworkProtocolType__HTTPS, tt__NetworkProtocolType__RTSP };

struct tt__NetworkProtocol
{
    enum tt__NetworkProtocolType Name 1;
    bool Enabled 1;
    $int __sizePort;
    int *Port 1;
};

struct _tds__GetNetworkProtocols
{
};

struct _tds__GetNetworkProtocolsResponse
{
    $int __sizeNetworkProtocols;
    struct tt__NetworkProtocol *NetworkProtocols 0;
};

//gsoap tds service method-action: GetNetworkProtocols http://www.onvif.org/ver10/device/wsdl/GetNetworkProtocols
int __tds__GetNetworkProtocols(struct _tds__GetNetworkProtocols *tds__GetNetworkProtocols,
                               struct _tds__GetNetworkProtocolsResponse *tds__GetNetworkProtocolsResponse);

// ---- Device I/O service ----

//gsoap tmd service name: DeviceIO
//gsoap tmd service style: document
//gsoap tmd service encoding: literal
//gsoap tmd service namespace: http://www.onvif.org/ver10/deviceIO/wsdl

// The device I/O service's capabilities (tmd:Capabilities): its counts.
struct tmd__Capabilities
{
    @int *VideoSources 0;
    @int *VideoOutputs 0;
    @int *AudioSources 0;
    @int *AudioOutputs 0;
    @int *RelayOutputs 0;
    @int *SerialPorts 0;
    @int *DigitalInputs 0;
    @bool *DigitalInputOptions 0;
};

struct _tmd__GetServiceCapabilities
{
};

struct _tmd__GetServiceCapabilitiesResponse
{
    struct tmd__Capabilities *Capabilities 1;
};

//gsoap tmd service method-action: GetServiceCapabilities http://www.onvif.org/ver10/deviceIO/wsdl/GetServiceCapabilities
int __tmd__GetServiceCapabilities(struct _tmd__GetServiceCapabilities *tmd__GetServiceCapabilities,
                                  struct _tmd__GetServiceCapabilitiesResponse *tmd__GetServiceCapabilitiesResponse);

// Relay outputs on the device I/O service

struct _tmd__GetRelayOutputs
{
};

struct _tmd__GetRelayOutputsResponse
{
    $int __sizeRelayOutputs;
    struct tt__RelayOutput *RelayOutputs 0;
};

//gsoap tmd service method-action: GetRelayOutputs http://www.onvif.org/ver10/deviceIO/wsdl/GetRelayOutputs
int __tmd__GetRelayOutputs(struct _tmd__GetRelayOutputs *tmd__GetRelayOutputs,
                           struct _tmd__GetRelayOutputsResponse *tmd__GetRelayOutputsResponse);

struct _tmd__SetRelayOutputSettings
{
    struct tt__RelayOutput *RelayOutput 1;
};

struct _tmd__SetRelayOutputSettingsResponse
{
};

//gsoap tmd service method-action: SetRelayOutputSettings http://www.onvif.org/ver10/deviceIO/wsdl/SetRelayOutputSettings
int __tmd__SetRelayOutputSettings(struct _tmd__SetRelayOutputSettings *tmd__SetRelayOutputSettings,
                                  struct _tmd__SetRelayOutputSettingsResponse *tmd__SetRelayOutputSettingsResponse);

struct _tmd__SetRelayOutputState
{
    char *RelayOutputToken 1;
    enum tt__RelayLogicalState LogicalState 1;
};

struct _tmd__SetRelayOutputStateResponse
{
};

//gsoap tmd service method-action: SetRelayOutputState http://www.onvif.org/ver10/deviceIO/wsdl/SetRelayOutputState
int __tmd__SetRelayOutputState(struct _tmd__SetRelayOutputState *tmd__SetRelayOutputState,
                               struct _tmd__SetRelayOutputStateResponse *tmd__SetRelayOutputStateResponse);

// The device I/O schema qualifies the children of its own types in its
// namespace, so the options are answered in these records (tmd:Mode,
// tmd:IdleState), not in the library's tt ones they are copied from.
struct tmd__RelayOutputOptions
{
    $int __sizeMode;
    enum tt__RelayMode *Mode 1;
    // A list of delay times in seconds, or a range "min max".
    char *DelayTimes 0;
    bool *Discrete 0;
    @char *token 1;
};

struct tmd__DigitalInputConfigurationOptions
{
    $int __sizeIdleState;
    enum tt__DigitalIdleState *IdleState 1;
};

struct _tmd__GetRelayOutputOptions
{
    char *RelayOutputToken 0;
};

struct _tmd__GetRelayOutputOptionsResponse
{
    $int __sizeRelayOutputOptions;
    struct tmd__RelayOutputOptions *RelayOutputOptions 0;
};

//gsoap tmd service method-action: GetRelayOutputOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetRelayOutputOptions
int __tmd__GetRelayOutputOptions(struct _tmd__GetRelayOutputOptions *tmd__GetRelayOutputOptions,
                                 struct _tmd__GetRelayOutputOptionsResponse *tmd__GetRelayOutputOptionsResponse);

struct _tmd__GetDigitalInputs
{
};

struct _tmd__GetDigitalInputsResponse
{
    $int __sizeDigitalInputs;
    struct tt__DigitalInput *DigitalInputs 0;
};

//gsoap tmd service method-action: GetDigitalInputs http://www.onvif.org/ver10/deviceIO/wsdl/GetDigitalInputs
int __tmd__GetDigitalInputs(struct _tmd__GetDigitalInputs *tmd__GetDigitalInputs,
                            struct _tmd__GetDigitalInputsResponse *tmd__GetDigitalInputsResponse);

struct _tmd__GetDigitalInputConfigurationOptions
{
    char *Token 0;
};

struct _tmd__GetDigitalInputConfigurationOptionsResponse
{
    struct tmd__DigitalInputConfigurationOptions *DigitalInputOptions 1;
};

//gsoap tmd service method-action: GetDigitalInputConfigurationOptions http://www.onvif.org/ver10/deviceIO/wsdl/GetDigitalInputConfigurationOptions
int __tmd__GetDigitalInputConfigurationOptions(
    struct _tmd__GetDigitalInputConfigurationOptions *tmd__GetDigitalInputConfigurationOptions,
    struct _tmd__GetDigitalInputConfigurationOptionsResponse *tmd__GetDigitalInputConfigurationOptionsResponse);

struct _tmd__SetDigitalInputConfigurations
{
    $int __sizeDigitalInputs;
    struct tt__DigitalInput *DigitalInputs 1;
};

struct _tmd__SetDigitalInputConfigurationsResponse
{
};

//gsoap tmd service method-action: SetDigitalInputConfigurations http://www.onvif.org/ver10/deviceIO/wsdl/SetDigitalInputConfigurations
int __tmd__SetDigitalInputConfigurations(
    struct _tmd__SetDigitalInputConfigurations *tmd__SetDigitalInputConfigurations,
    struct _tmd__SetDigitalInputConfigurationsResponse *tmd__SetDigitalInputConfigurationsResponse);

// ---- Media service ----

//gsoap trt service name: Media
//gsoap trt service style: document
//gsoap trt service encoding: literal
//gsoap trt service namespace: http://www.onvif.org/ver10/media/wsdl

struct tt__IntRectangle
{
    @int x 1;
    @int y 1;
    @int width 1;
    @int height 1;
};

struct tt__VideoSourceConfiguration
{
    char *Name 1;
    int UseCount 1;
    @char *token 1;
    char *SourceToken 1;
    struct tt__IntRectangle *Bounds 1;
};

enum tt__VideoEncoding { tt__VideoEncoding__JPEG, tt__VideoEncoding__MPEG4, tt__VideoEncoding__H264 };

struct tt__VideoResolution
{
    int Width 1;
    int Height 1;
};

struct tt__VideoRateControl
{
    int FrameRateLimit 1;
    int EncodingInterval 1;
    int BitrateLimit 1;
};

enum tt__H264Profile { tt__H264Profile__Baseline, tt__H264Profile__Main, tt__H264Profile__Extended, tt__H264Profile__High };

struct tt__H264Configuration
{
    int GovLength 1;
    enum tt__H264Profile H264Profile 1;
};

struct tt__MulticastConfiguration
{
    struct tt__IPAddress *Address 1;
    int Port 1;
    int TTL 1;
    bool AutoStart 1;
};

struct tt__VideoEncoderConfiguration
{
    char *Name 1;
    int UseCount 1;
    @char *token 1;
    enum tt__VideoEncoding Encoding 1;
    struct tt__VideoResolution *Resolution 1;
    float Quality 1;
    struct tt__VideoRateControl *RateControl 0;
    struct tt__H264Configuration *H264 0;
    struct tt__MulticastConfiguration *Multicast 1;
    // xsd:duration text
    char *SessionTimeout 1;
};

struct tt__Profile
{
    char *Name 1;
    struct tt__VideoSourceConfiguration *VideoSourceConfiguration 0;
    struct tt__VideoEncoderConfiguration *VideoEncoderConfiguration 0;
    @char *token 1;
    @bool *fixed 0;
};

struct _trt__GetProfiles
{
};

struct _trt__GetProfilesResponse
{
    $int __sizeProfiles;
    struct tt__Profile *Profiles 0;
};

//gsoap trt service method-action: GetProfiles http://www.onvif.org/ver10/media/wsdl/GetProfiles
int __trt__GetProfiles(struct _trt__GetProfiles *trt__GetProfiles,
                       struct _trt__GetProfilesResponse *trt__GetProfilesResponse);

// GetVideoSources: the camera's image sources (the optional imaging settings
// and extension are not served).

struct tt__VideoSource
{
    @char *token 1;
    float Framerate 1;
    struct tt__VideoResolution *Resolution 1;
};

struct _trt__GetVideoSources
{
};

struct _trt__GetVideoSourcesResponse
{
    $int __sizeVideoSources;
    struct tt__VideoSource *VideoSources 0;
};

//gsoap trt service method-action: GetVideoSources http://www.onvif.org/ver10/media/wsdl/GetVideoSources
int __trt__GetVideoSources(struct _trt__GetVideoSources *trt__GetVideoSources,
                           struct _trt__GetVideoSourcesResponse *trt__GetVideoSourcesResponse);

// GetProfile

struct _trt__GetProfile
{
    char *ProfileToken 1;
};

struct _trt__GetProfileResponse
{
    struct tt__Profile *Profile 1;
};

//gsoap trt service method-action: GetProfile http://www.onvif.org/ver10/media/wsdl/GetProfile
int __trt__GetProfile(struct _trt__GetProfile *trt__GetProfile, struct _trt__GetProfileResponse *trt__GetProfileResponse);

// GetVideoSourceConfigurations, GetVideoEncoderConfigurations

struct _trt__GetVideoSourceConfigurations
{
};

struct _trt__GetVideoSourceConfigurationsResponse
{
    $int __sizeConfigurations;
    struct tt__VideoSourceConfiguration *Configurations 0;
};

//gsoap trt service method-action: GetVideoSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoSourceConfigurations
int __trt__GetVideoSourceConfigurations(
    struct _trt__GetVideoSourceConfigurations *trt__GetVideoSourceConfigurations,
    struct _trt__GetVideoSourceConfigurationsResponse *trt__GetVideoSourceConfigurationsResponse);

struct _trt__GetVideoEncoderConfigurations
{
};

struct _trt__GetVideoEncoderConfigurationsResponse
{
    $int __sizeConfigurations;
    struct tt__VideoEncoderConfiguration *Configurations 0;
};

//gsoap trt service method-action: GetVideoEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfigurations
int __trt__GetVideoEncoderConfigurations(
    struct _trt__GetVideoEncoderConfigurations *trt__GetVideoEncoderConfigurations,
    struct _trt__GetVideoEncoderConfigurationsResponse *trt__GetVideoEncoderConfigurationsResponse);

// GetStreamUri

enum tt__StreamType { tt__StreamType__RTP_Unicast, tt__StreamType__RTP_Multicast };
enum tt__TransportProtocol { tt__TransportProtocol__UDP, tt__TransportProtocol__TCP, tt__TransportProtocol__RTSP, tt__TransportProtocol__HTTP };

struct tt__Transport
{
    enum tt__TransportProtocol Protocol 1;
    struct tt__Transport *Tunnel 0;
};

struct tt__StreamSetup
{
    enum tt__StreamType Stream 1;
    struct tt__Transport *Transport 1;
};

struct tt__MediaUri
{
    char *Uri 1;
    bool InvalidAfterConnect 1;
    bool InvalidAfterReboot 1;
    // xsd:duration text
    char *Timeout 1;
};

struct _trt__GetStreamUri
{
    struct tt__StreamSetup *StreamSetup 1;
    char *ProfileToken 1;
};

struct _trt__GetStreamUriResponse
{
    struct tt__MediaUri *MediaUri 1;
};

//gsoap trt service method-action: GetStreamUri http://www.onvif.org/ver10/media/wsdl/GetStreamUri
int __trt__GetStreamUri(struct _trt__GetStreamUri *trt__GetStreamUri,
                        struct _trt__GetStreamUriResponse *trt__GetStreamUriResponse);

// GetServiceCapabilities

struct _trt__GetServiceCapabilities
{
};

struct _trt__GetServiceCapabilitiesResponse
{
    struct trt__Capabilities *Capabilities 1;
};

//gsoap trt service method-action: GetServiceCapabilities http://www.onvif.org/ver10/media/wsdl/GetServiceCapabilities
int __trt__GetServiceCapabilities(struct _trt__GetServiceCapabilities *trt__GetServiceCapabilities,
                                  struct _trt__GetServiceCapabilitiesResponse *trt__GetServiceCapabilitiesResponse);
