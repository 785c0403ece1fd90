// The example daemon's service interface for soapcpp2: the operations it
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
