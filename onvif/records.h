/* SPDX-License-Identifier: LGPL-2.1-or-later */
// ONVIF records that the library fills, as seen by soapcpp2.
// The bindings are generated at build time; the library itself uses only the
// header. A daemon #imports this file into its own interface (installed in
// the directory that `pkg-config --variable=interfacedir kivutil` names);
// programs without bindings of their own link libkivutil-onvif, which holds
// the generated serializers and a namespace table.

//gsoap ter      schema namespace: http://www.onvif.org/ver10/error
//gsoap tt       schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt       schema elementForm: qualified
//gsoap tt       schema attributeForm: unqualified
//gsoap tds      schema namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tmd      schema namespace: http://www.onvif.org/ver10/deviceIO/wsdl
//gsoap trt      schema namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap tr2      schema namespace: http://www.onvif.org/ver20/media/wsdl
//gsoap tptz     schema namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap timg     schema namespace: http://www.onvif.org/ver20/imaging/wsdl
//gsoap tev      schema namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tan      schema namespace: http://www.onvif.org/ver20/analytics/wsdl
//gsoap trc      schema namespace: http://www.onvif.org/ver10/recording/wsdl
//gsoap trp      schema namespace: http://www.onvif.org/ver10/replay/wsdl
//gsoap tse      schema namespace: http://www.onvif.org/ver10/search/wsdl
//gsoap kiv      schema namespace: urn:kivutil:records

#import "dom.h"
#import "soap_env.h"
#import "io.h"
#import "capabilities.h"
#import "certificates.h"
