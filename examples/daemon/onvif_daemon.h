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

struct SOAP_ENV__Header
{
    mustUnderstand struct _wsse__Security *wsse__Security;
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
