/* SPDX-License-Identifier: LGPL-2.1-or-later */
// SOAP 1.2 fault structures. The detail carries raw XML in __any, which is
// where the ONVIF fault builders put their <SOAP-ENV:Text> element.

struct SOAP_ENV__Code
{
    _QName SOAP_ENV__Value;
    struct SOAP_ENV__Code *SOAP_ENV__Subcode;
};

struct SOAP_ENV__Detail
{
    _XML __any;
    int __type;
    void *fault;
};

struct SOAP_ENV__Reason
{
    char *SOAP_ENV__Text;
};

struct SOAP_ENV__Fault
{
    _QName faultcode;
    char *faultstring;
    char *faultactor;
    struct SOAP_ENV__Detail *detail;
    struct SOAP_ENV__Code *SOAP_ENV__Code;
    struct SOAP_ENV__Reason *SOAP_ENV__Reason;
    char *SOAP_ENV__Node;
    char *SOAP_ENV__Role;
    struct SOAP_ENV__Detail *SOAP_ENV__Detail;
};
