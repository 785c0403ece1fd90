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

struct tt__DeviceCapabilities
{
    char *XAddr 1;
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

// ---- Device I/O service ----

//gsoap tmd service name: DeviceIO
//gsoap tmd service style: document
//gsoap tmd service encoding: literal
//gsoap tmd service namespace: http://www.onvif.org/ver10/deviceIO/wsdl

struct _tmd__GetRelayOutputOptions
{
    char *RelayOutputToken 0;
};

struct _tmd__GetRelayOutputOptionsResponse
{
    $int __sizeRelayOutputOptions;
    struct tt__RelayOutputOptions *RelayOutputOptions 0;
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
    struct tt__DigitalInputOptions *DigitalInputOptions 1;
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

struct tt__Profile
{
    char *Name 1;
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

struct tt__VideoResolution
{
    int Width 1;
    int Height 1;
};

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
