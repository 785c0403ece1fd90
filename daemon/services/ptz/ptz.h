/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The PTZ service: what its files share. Each PTZ camera n of the device
// (from 1) is the PTZ node "PTZNode_<n>" on video source n - 1, with the one
// PTZ configuration "PTZConfiguration_<n>"; a media profile names the
// configuration it moves with. Positions, translations, velocities and
// speeds are in the generic spaces, as the emulated head takes them.
#pragma once

#include <optional>
#include <string>

#include "camera/facts.h"
#include "holders.h"
#include "core/service.h"

struct soap;
struct tptz__Capabilities;
struct tt__Capabilities;
struct tt__PTZConfiguration;

namespace kivd::ptz {

inline constexpr char ns[] = "http://www.onvif.org/ver20/ptz/wsdl";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "ptz";

extern const core::service descriptor;

// Its capabilities (GetServiceCapabilities), in the context; nullptr when
// out of memory.
tptz__Capabilities *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();
// Its part of GetCapabilities: PTZ with its address.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);
// Whether the camera has a PTZ camera it may use.
bool available();

// The generic spaces.
inline constexpr char pantilt_position_space[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
inline constexpr char zoom_position_space[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
inline constexpr char pantilt_translation_space[] =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace";
inline constexpr char zoom_translation_space[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";
inline constexpr char pantilt_velocity_space[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
inline constexpr char zoom_velocity_space[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
inline constexpr char pantilt_speed_space[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
inline constexpr char zoom_speed_space[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";

// The default time-out of a continuous move, and the range a request may ask.
inline constexpr char default_timeout[] = "PT1M";
inline constexpr char min_timeout[] = "PT1S";
inline constexpr char max_timeout[] = "PT10M";
inline constexpr double default_timeout_seconds = 60, min_timeout_seconds = 1, max_timeout_seconds = 600;

// The head's limits within the generic spaces.
using Limits = camera::facts::PtzLimits;

std::string node_token(int node);
std::string configuration_token(int node);
// Whether PTZ camera node (from 1) is one the device may use.
bool node_usable(int node);
// The usable node of a node or configuration token, or 0.
int node_of_node_token(const char *token);
int node_of_configuration_token(const char *token);

// One call to the head of node: its reply, or nullptr with the matching PTZ
// fault built in soap (args: a floating tuple or nullptr).
kiv::variant_unique call(struct soap *soap, int node, const char *method, GVariant *args, const char *reply_type);
// The head's limits, or nullopt with the fault built.
std::optional<Limits> limits(struct soap *soap, int node);
// The record of node's configuration, used by use_count profiles; nullptr
// with the fault built (or SOAP_EOM in soap->error).
tt__PTZConfiguration *configuration_record(struct soap *soap, int node, int use_count);
// The node that the media profile of token moves: SOAP_OK, or the fault
// built (NoProfile, NoPTZProfile).
int profile_node(struct soap *soap, const char *profile_token, int *node);
// A fault of the PTZ table: SOAP_FAULT.
int fault(struct soap *soap, int row, const char *detail = nullptr);

} // namespace kivd::ptz
