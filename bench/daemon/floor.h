/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The floor server's interface for soapcpp2: the one operation it serves,
// with the records of its answer declared as the daemon declares them, so
// that the generated serializers write the same XML.
//gsoap tds service name: floor
//gsoap tds service style: document
//gsoap tds service encoding: literal
//gsoap tds service namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds schema form: qualified
//gsoap tt schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt schema elementForm: qualified
//gsoap tt schema attributeForm: unqualified

struct tt__Time {
  int Hour;
  int Minute;
  int Second;
};

struct tt__Date {
  int Year;
  int Month;
  int Day;
};

struct tt__DateTime {
  struct tt__Time *Time 1;
  struct tt__Date *Date 1;
};

struct tt__TimeZone {
  char *TZ 1;
};

enum tt__SetDateTimeType { tt__SetDateTimeType__Manual, tt__SetDateTimeType__NTP };

struct tt__SystemDateTime {
  enum tt__SetDateTimeType DateTimeType;
  bool DaylightSavings;
  struct tt__TimeZone *TimeZone 0;
  struct tt__DateTime *UTCDateTime 0;
  struct tt__DateTime *LocalDateTime 0;
};

struct _tds__GetSystemDateAndTime {
  int *unused 0;
};

struct _tds__GetSystemDateAndTimeResponse {
  struct tt__SystemDateTime *SystemDateAndTime 1;
};

//gsoap tds service method-action: GetSystemDateAndTime http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime
int __tds__GetSystemDateAndTime(struct _tds__GetSystemDateAndTime *tds__GetSystemDateAndTime,
                                struct _tds__GetSystemDateAndTimeResponse *tds__GetSystemDateAndTimeResponse);
