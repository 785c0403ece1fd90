/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The device's ONVIF scopes, shared by GetScopes and the discovery responder.
#pragma once

#include <string>
#include <vector>

namespace scopes {

// The scope URIs in the order GetScopes lists them: the type scopes of the
// registered services, then name, hardware and location from the camera's
// parameters. False when the camera's parameters cannot be read.
bool current(std::vector<std::string> &out);

} // namespace scopes
