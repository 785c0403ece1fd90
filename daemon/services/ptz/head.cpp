// SPDX-License-Identifier: LGPL-2.1-or-later
// The PTZ service's way to the emulated head: tokens, the calls on the bus
// with their errors as PTZ faults, the configuration record and the node a
// media profile moves.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "camera/camera.h"
#include "services/context.h"
#include "camera/facts.h"
#include "camera/link.h"
#include "dbus_peers.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/ptz/ptz.h"

using namespace kivd;

namespace peers = kiv::peers::ptz;
using services::context_new;

namespace kivd::ptz {
namespace {

// Used both to build tokens and to take them apart, so a token handed out is read back as the same
// node: 3 gives PTZNode_3 and PTZNode_3 gives 3. Clients and stored profiles hold these tokens, so
// changing a prefix orphans them.
constexpr char node_prefix[] = "PTZNode_";
constexpr char configuration_prefix[] = "PTZConfiguration_";

// The node of "<prefix><n>", n a decimal number without sign or zeros in
// front, or 0.
int node_of(const char *token, std::string_view prefix) {
  // The null test has to come first, as a string_view cannot be made from a null pointer. A token
  // shorter than the prefix simply compares unequal.
  if (token == nullptr || std::string_view(token).substr(0, prefix.size()) != prefix)
    return 0;
  const char *digits = token + prefix.size();
  // Each node has exactly one spelling: PTZNode_0, PTZNode_07, PTZNode_12x and a bare PTZNode_ are
  // all refused. Four digits at most also keep atoi, which reports no errors, far from overflow.
  if (*digits < '1' || *digits > '9' || strlen(digits) > 4 || strspn(digits, "0123456789") != strlen(digits))
    return 0;
  int n = atoi(digits);
  // A well-formed number is not enough: a node beyond the camera count or switched off gives 0
  // too, so callers need no check of their own.
  return node_usable(n) ? n : 0;
}

// The head's errors as rows of the PTZ table.
constexpr struct {
  camera::link::Error error;
  int row;
} error_rows[] = {
    {camera::link::Error::invalid_position, ONVIF_FAULT_PTZ_INVALID_POSITION},
    {camera::link::Error::invalid_translation, ONVIF_FAULT_PTZ_INVALID_TRANSLATION},
    {camera::link::Error::invalid_velocity, ONVIF_FAULT_PTZ_INVALID_VELOCITY},
    {camera::link::Error::invalid_speed, ONVIF_FAULT_PTZ_INVALID_SPEED},
    {camera::link::Error::not_supported, ONVIF_FAULT_PTZ_SPACE_NOT_SUPPORTED},
    {camera::link::Error::no_such_preset, ONVIF_FAULT_PTZ_NO_TOKEN},
    {camera::link::Error::preset_exists, ONVIF_FAULT_PTZ_PRESET_EXIST},
    {camera::link::Error::invalid_preset_name, ONVIF_FAULT_PTZ_INVALID_PRESET_NAME},
    {camera::link::Error::too_many_presets, ONVIF_FAULT_PTZ_TOO_MANY_PRESETS},
    {camera::link::Error::moving, ONVIF_FAULT_PTZ_MOVING_PTZ},
    {camera::link::Error::no_home_position, ONVIF_FAULT_PTZ_NO_HOME_POSITION},
};

// The fault of a head's error (SOAP_FAULT).
int head_fault(struct soap *soap, camera::link::Error error) {
  for (const auto &e : error_rows)
    if (e.error == error)
      return fault(soap, e.row);
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The PTZ head did not answer");
  return SOAP_FAULT;
}

// The head gives doubles and the record holds floats, so the bounds are rounded to float here.
// Returns nullptr when out of memory.
tt__FloatRange *range(struct soap *soap, double min, double max) {
  auto *r = context_new<tt__FloatRange>(soap);
  if (r != nullptr) {
    r->Min = static_cast<float>(min);
    r->Max = static_cast<float>(max);
  }
  return r;
}

} // namespace

std::string node_token(int node) { return node_prefix + std::to_string(node); }
std::string configuration_token(int node) { return configuration_prefix + std::to_string(node); }

bool node_usable(int node) {
  std::shared_ptr<const camera::facts::Ptz> p = camera::facts::ptz();
  return node >= 1 && node <= p->cameras && static_cast<size_t>(node) <= p->usable.size() && p->usable[node - 1];
}

int node_of_node_token(const char *token) { return node_of(token, node_prefix); }
int node_of_configuration_token(const char *token) { return node_of(token, configuration_prefix); }

// Returns SOAP_FAULT whatever the row, so that a handler can build the fault and leave in one
// statement.
int fault(struct soap *soap, int row, const char *detail) {
  soap_fault_ptz_service(soap, row, detail);
  return SOAP_FAULT;
}

kiv::variant_unique call(struct soap *soap, int node, const char *method, GVariant *args, const char *reply_type) {
  std::string path = peers::object_path_prefix + std::to_string(node);
  camera::link::Reply r = camera::link::call(peers::bus_name, path.c_str(), peers::interface, method, args, reply_type);
  if (!r)
    head_fault(soap, r.error);
  return std::move(r.value);
}

std::optional<Limits> limits(struct soap *soap, int node) {
  std::shared_ptr<const camera::facts::Ptz> p = camera::facts::ptz();
  if (node < 1 || static_cast<size_t>(node) > p->heads.size()) {
    head_fault(soap, camera::link::Error::unreachable);
    return std::nullopt;
  }
  const camera::facts::Ptz::Head &head = p->heads[node - 1];
  if (!head.limits.has_value())
    head_fault(soap, head.error);
  return head.limits;
}

tt__PTZConfiguration *configuration_record(struct soap *soap, int node, int use_count) {
  std::optional<Limits> l = limits(soap, node);
  if (!l.has_value())
    return nullptr;
  auto *c = context_new<tt__PTZConfiguration>(soap);
  auto *speed = context_new<tt__PTZSpeed>(soap);
  auto *pantilt_speed = context_new<tt__Vector2D>(soap);
  auto *zoom_speed = context_new<tt__Vector1D>(soap);
  auto *pantilt_limits = context_new<tt__PanTiltLimits>(soap);
  auto *pantilt_range = context_new<tt__Space2DDescription>(soap);
  auto *zoom_limits = context_new<tt__ZoomLimits>(soap);
  auto *zoom_range = context_new<tt__Space1DDescription>(soap);
  std::string token = configuration_token(node);
  g_autofree gchar *name = g_strdup_printf("PTZ %d", node);
  if (c == nullptr || speed == nullptr || pantilt_speed == nullptr || zoom_speed == nullptr ||
      pantilt_limits == nullptr || pantilt_range == nullptr || zoom_limits == nullptr || zoom_range == nullptr ||
      (c->token = xsoap_strdup(soap, token.c_str())) == nullptr || (c->Name = xsoap_strdup(soap, name)) == nullptr ||
      (c->NodeToken = xsoap_strdup(soap, node_token(node).c_str())) == nullptr ||
      (pantilt_range->XRange = range(soap, l->pan_min, l->pan_max)) == nullptr ||
      (pantilt_range->YRange = range(soap, l->tilt_min, l->tilt_max)) == nullptr ||
      (zoom_range->XRange = range(soap, l->zoom_min, l->zoom_max)) == nullptr) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  c->UseCount = use_count;
  // The constant strings are only read by gSOAP.
  std::shared_ptr<const camera::facts::Ptz> facts = camera::facts::ptz();
  if (facts->absolute_pantilt)
    c->DefaultAbsolutePantTiltPositionSpace = const_cast<char *>(pantilt_position_space);
  if (facts->absolute_zoom)
    c->DefaultAbsoluteZoomPositionSpace = const_cast<char *>(zoom_position_space);
  c->DefaultRelativePanTiltTranslationSpace = const_cast<char *>(pantilt_translation_space);
  c->DefaultRelativeZoomTranslationSpace = const_cast<char *>(zoom_translation_space);
  c->DefaultContinuousPanTiltVelocitySpace = const_cast<char *>(pantilt_velocity_space);
  c->DefaultContinuousZoomVelocitySpace = const_cast<char *>(zoom_velocity_space);
  pantilt_speed->x = 1;
  pantilt_speed->y = 1;
  pantilt_speed->space = const_cast<char *>(pantilt_speed_space);
  zoom_speed->x = 1;
  zoom_speed->space = const_cast<char *>(zoom_speed_space);
  speed->PanTilt = pantilt_speed;
  speed->Zoom = zoom_speed;
  c->DefaultPTZSpeed = speed;
  c->DefaultPTZTimeout = const_cast<char *>(default_timeout);
  pantilt_range->URI = const_cast<char *>(pantilt_position_space);
  pantilt_limits->Range = pantilt_range;
  c->PanTiltLimits = pantilt_limits;
  zoom_range->URI = const_cast<char *>(zoom_position_space);
  zoom_limits->Range = zoom_range;
  c->ZoomLimits = zoom_limits;
  return c;
}

// The first step of the moves, the status and the stop: turns the client's profile into the node
// to call. *node is valid only with SOAP_OK; otherwise the fault is built.
int profile_node(struct soap *soap, const char *profile_token, int *node) {
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value()) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The media configuration cannot be read");
    return SOAP_FAULT;
  }
  // The profile points into media, which therefore has to stay alive until the token is used
  // below.
  const camera::Profile *p = media->find(profile_token);
  if (p == nullptr)
    return fault(soap, ONVIF_FAULT_PTZ_NO_PROFILE);
  // A profile naming PTZConfiguration_2 while node 2 is switched off gets the same fault as a
  // profile without PTZ.
  if ((*node = node_of_configuration_token(p->ptz.c_str())) == 0)
    return fault(soap, ONVIF_FAULT_PTZ_NO_PTZ_PROFILE);
  return SOAP_OK;
}

} // namespace kivd::ptz
