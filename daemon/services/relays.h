/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The relay outputs, as the device and the device I/O services both serve
// them: listed with their settings, configured and switched. Each returns
// SOAP_OK or SOAP_FAULT with the fault built in the context.
#pragma once

struct soap;
struct tt__RelayOutput;
struct tt__RelayOutputSettings;

namespace kivd::relays {

int list(struct soap *soap, int *count, struct tt__RelayOutput **outputs);
int configure(struct soap *soap, const char *token, const struct tt__RelayOutputSettings *settings);
int set_state(struct soap *soap, const char *token, bool active);

} // namespace kivd::relays
