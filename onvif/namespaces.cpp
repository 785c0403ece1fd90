// SPDX-License-Identifier: LGPL-2.1-or-later
// The namespace table of the generated ONVIF records. The fault builders
// write QNames with the "env" and "ter" prefixes and wrap details in
// "SOAP-ENV:Text", so all three are bound here.
#include "onvifH.h"

#include "namespace_rows.h"

SOAP_NMAC struct Namespace namespaces[] = {
    KIV_NAMESPACES_SOAP KIV_NAMESPACES_ONVIF{nullptr, nullptr, nullptr, nullptr},
};
