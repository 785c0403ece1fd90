// The floor server's interface for soapcpp2: the one operation it serves.
//gsoap tds service name: floor
//gsoap tds service style: document
//gsoap tds service encoding: literal
//gsoap tds service namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds schema form: qualified

struct _tds__GetSystemDateAndTime { int *unused 0; };
struct _tds__GetSystemDateAndTimeResponse { int *unused 0; };
int __tds__GetSystemDateAndTime(struct _tds__GetSystemDateAndTime *tds__GetSystemDateAndTime,
                                struct _tds__GetSystemDateAndTimeResponse *tds__GetSystemDateAndTimeResponse);
