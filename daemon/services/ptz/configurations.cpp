// SPDX-License-Identifier: LGPL-2.1-or-later
// The PTZ service's nodes and configurations.
#include <glib.h>

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "services/context.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/ptz/ptz.h"

using namespace kivd;

using services::context_array;
using services::context_new;

namespace {

// The usable nodes, in order.
std::vector<int> usable_nodes() {
  std::vector<int> nodes;
  for (int n = 1; n <= camera::facts::ptz()->cameras; n++)
    if (ptz::node_usable(n))
      nodes.push_back(n);
  return nodes;
}

// Returns nullptr when out of memory and leaves soap->error alone; the handlers turn the nullptr
// that comes up through space() and spaces() into SOAP_EOM.
tt__FloatRange *range(struct soap *soap, float min, float max) {
  auto *r = context_new<tt__FloatRange>(soap);
  if (r != nullptr) {
    r->Min = min;
    r->Max = max;
  }
  return r;
}

// Makes a list of one space: *size becomes 1 and *out points at the single record. They are
// written last, so a failure leaves both untouched. Both axes get the same min and max.
template <typename T>
bool space(struct soap *soap, const char *uri, float min, float max, int *size, T **out) {
  auto *s = context_new<T>(soap);
  if (s == nullptr || (s->XRange = range(soap, min, max)) == nullptr)
    return false;
  // Decided per T at compile time: a description with a YRange gets its second range here, and for
  // a one-dimensional one the branch is not instantiated, so the same template serves pan/tilt and
  // zoom.
  if constexpr (requires { s->YRange; })
    if ((s->YRange = range(soap, min, max)) == nullptr)
      return false;
  // The pointer is stored, not the text, so uri has to outlive the response; the callers pass the
  // constants of ptz.
  s->URI = const_cast<char *>(uri);
  *size = 1;
  *out = s;
  return true;
}

// The generic spaces the head moves in; the absolute ones where the camera
// has absolute moves.
tt__PTZSpaces *spaces(struct soap *soap) {
  auto *s = context_new<tt__PTZSpaces>(soap);
  if (s == nullptr)
    return nullptr;
  std::shared_ptr<const camera::facts::Ptz> facts = camera::facts::ptz();
  if (facts->absolute_pantilt && !space(soap, ptz::pantilt_position_space, -1, 1,
                                        &s->__sizeAbsolutePanTiltPositionSpace, &s->AbsolutePanTiltPositionSpace))
    return nullptr;
  if (facts->absolute_zoom &&
      !space(soap, ptz::zoom_position_space, 0, 1, &s->__sizeAbsoluteZoomPositionSpace, &s->AbsoluteZoomPositionSpace))
    return nullptr;
  if (!space(soap, ptz::pantilt_translation_space, -1, 1, &s->__sizeRelativePanTiltTranslationSpace,
             &s->RelativePanTiltTranslationSpace) ||
      !space(soap, ptz::zoom_translation_space, -1, 1, &s->__sizeRelativeZoomTranslationSpace,
             &s->RelativeZoomTranslationSpace) ||
      !space(soap, ptz::pantilt_velocity_space, -1, 1, &s->__sizeContinuousPanTiltVelocitySpace,
             &s->ContinuousPanTiltVelocitySpace) ||
      !space(soap, ptz::zoom_velocity_space, -1, 1, &s->__sizeContinuousZoomVelocitySpace,
             &s->ContinuousZoomVelocitySpace) ||
      !space(soap, ptz::pantilt_speed_space, 0, 1, &s->__sizePanTiltSpeedSpace, &s->PanTiltSpeedSpace) ||
      !space(soap, ptz::zoom_speed_space, 0, 1, &s->__sizeZoomSpeedSpace, &s->ZoomSpeedSpace))
    return nullptr;
  return s;
}

// The record of node (SOAP_OK) into *out.
int node_record(struct soap *soap, int node, tt__PTZNode *out) {
  // This is a call to the head on the bus. When it fails ptz::call has already built the fault, so
  // SOAP_FAULT is returned without building another.
  std::optional<ptz::Limits> l = ptz::limits(soap, node);
  if (!l.has_value())
    return SOAP_FAULT;
  g_autofree gchar *name = g_strdup_printf("PTZ head %d", node);
  // Allocated ahead of the strings but tested with them, so that one SOAP_EOM return covers every
  // allocation of the record. The name is freed at the end of the scope, hence its copy in the
  // context.
  bool *fixed_home = services::context_value(soap, false);
  if ((out->token = xsoap_strdup(soap, ptz::node_token(node).c_str())) == nullptr ||
      (out->Name = xsoap_strdup(soap, name)) == nullptr || (out->SupportedPTZSpaces = spaces(soap)) == nullptr ||
      fixed_home == nullptr)
    return soap->error = SOAP_EOM;
  // Only the preset count of the limits is used here; the pan, tilt and zoom ranges go into the
  // configuration record instead.
  out->MaximumNumberOfPresets = static_cast<int>(l->max_presets);
  out->HomeSupported = true;
  out->FixedHomePosition = fixed_home;
  return SOAP_OK;
}

// The profiles of the media configuration that name node's configuration,
// or -1 (the fault built) when it cannot be read.
int use_count(struct soap *soap, int node) {
  // Read afresh on each call, so GetConfigurations reads it once per node. Any negative result
  // means the fault stands and the caller only has to return SOAP_FAULT.
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value()) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The media configuration cannot be read");
    return -1;
  }
  // Profiles are matched by the token's text: with profiles naming PTZConfiguration_1,
  // PTZConfiguration_1 and PTZConfiguration_2, node 1 has a count of 2 and node 2 a count of 1.
  int count = 0;
  for (const camera::Profile &p : media->profiles)
    if (p.ptz == ptz::configuration_token(node))
      count++;
  return count;
}

// Both absent or both the same space.
bool same_uri(const char *a, const char *b) { return g_strcmp0(a, b) == 0; }

// The tolerance absorbs what a float loses on its way through decimal text: 0.33333 still equals a
// third, while 90.001 differs from 90. A range missing on either side, or a bound that is NaN,
// counts as different.
bool same_range(const tt__FloatRange *a, const tt__FloatRange *b) {
  return a != nullptr && b != nullptr && std::fabs(a->Min - b->Min) < 1e-4f && std::fabs(a->Max - b->Max) < 1e-4f;
}

} // namespace

int __tptz__GetNodes(struct soap *soap, struct _tptz__GetNodes *, struct _tptz__GetNodesResponse *response) {
  // The list is taken once, so the array's size and the loop below agree even if a node is
  // switched off meanwhile.
  std::vector<int> nodes = usable_nodes();
  // A null array is an error only when there are nodes to hold; without nodes the answer is an
  // empty list.
  auto *records = context_array<tt__PTZNode>(soap, nodes.size());
  if (records == nullptr && !nodes.empty())
    return soap->error = SOAP_EOM;
  // One head that does not answer fails the whole request. The response is filled in after the
  // loop, so it never holds a partly built list.
  for (size_t i = 0; i < nodes.size(); i++)
    if (int rc = node_record(soap, nodes[i], &records[i]); rc != SOAP_OK)
      return rc;
  response->__sizePTZNode = static_cast<int>(nodes.size());
  response->PTZNode = records;
  return SOAP_OK;
}

int __tptz__GetNode(struct soap *soap, struct _tptz__GetNode *request, struct _tptz__GetNodeResponse *response) {
  // Zero stands for a missing or malformed token as well as for a node that exists but is not
  // usable; the client gets the same fault for all of them.
  int node = ptz::node_of_node_token(request->NodeToken);
  if (node == 0)
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_ENTITY);
  if ((response->PTZNode = context_new<tt__PTZNode>(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  // The record is filled in place. If that fails the returned code makes gSOAP send the fault, not
  // the half-filled node.
  return node_record(soap, node, response->PTZNode);
}

int __tptz__GetConfigurations(struct soap *soap, struct _tptz__GetConfigurations *,
                              struct _tptz__GetConfigurationsResponse *response) {
  std::vector<int> nodes = usable_nodes();
  auto *records = context_array<tt__PTZConfiguration>(soap, nodes.size());
  if (records == nullptr && !nodes.empty())
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < nodes.size(); i++) {
    // The count comes first because configuration_record takes it as an argument and writes it to
    // UseCount.
    int count = use_count(soap, nodes[i]);
    if (count < 0)
      return SOAP_FAULT;
    const tt__PTZConfiguration *c = ptz::configuration_record(soap, nodes[i], count);
    // A null record has two causes: out of memory, which sets soap->error to SOAP_EOM, or limits
    // the head did not give, for which the fault is already built. The test passes on whichever it
    // was.
    if (c == nullptr)
      return soap->error == SOAP_EOM ? SOAP_EOM : SOAP_FAULT;
    // A shallow copy: the strings and nested records stay where they are in the context and are
    // shared with the copy, which is fine as they live as long as the response.
    records[i] = *c;
  }
  response->__sizePTZConfiguration = static_cast<int>(nodes.size());
  response->PTZConfiguration = records;
  return SOAP_OK;
}

int __tptz__GetConfiguration(struct soap *soap, struct _tptz__GetConfiguration *request,
                             struct _tptz__GetConfigurationResponse *response) {
  int node = ptz::node_of_configuration_token(request->PTZConfigurationToken);
  if (node == 0)
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_CONFIG);
  // Unlike GetNode, this needs the media configuration too, so it fails when that cannot be read
  // even if the head answers.
  int count = use_count(soap, node);
  if (count < 0)
    return SOAP_FAULT;
  if ((response->PTZConfiguration = ptz::configuration_record(soap, node, count)) == nullptr)
    return soap->error == SOAP_EOM ? SOAP_EOM : SOAP_FAULT;
  return SOAP_OK;
}

int __tptz__GetConfigurationOptions(struct soap *soap, struct _tptz__GetConfigurationOptions *request,
                                    struct _tptz__GetConfigurationOptionsResponse *response) {
  // The token is only checked, not used further: the spaces depend on camera-wide settings and the
  // time-outs are constants, so every node has the same options and the head is not asked.
  if (ptz::node_of_configuration_token(request->ConfigurationToken) == 0)
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_CONFIG);
  auto *options = context_new<tt__PTZConfigurationOptions>(soap);
  auto *timeout = context_new<tt__DurationRange>(soap);
  if (options == nullptr || timeout == nullptr || (options->Spaces = spaces(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  // These are the texts of the limits; ContinuousMove checks against min_timeout_seconds and
  // max_timeout_seconds, so each pair must be changed together or clients are offered time-outs
  // that are then refused.
  timeout->Min = const_cast<char *>(ptz::min_timeout);
  timeout->Max = const_cast<char *>(ptz::max_timeout);
  options->PTZTimeout = timeout;
  response->PTZConfigurationOptions = options;
  return SOAP_OK;
}

// The configuration is the head's own: its spaces, speeds, limits and
// time-out are what the head has. A configuration that asks for anything
// else is refused (ConfigModify) rather than taken and not applied; the
// same configuration (as clients send back what they read) is accepted.
int __tptz__SetConfiguration(struct soap *soap, struct _tptz__SetConfiguration *request,
                             struct _tptz__SetConfigurationResponse *) {
  const tt__PTZConfiguration *asked = request->PTZConfiguration;
  int node = ptz::node_of_configuration_token(asked->token);
  if (node == 0)
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_CONFIG);
  // The record GetConfiguration would give is rebuilt as the yardstick. Its use count is not
  // compared below, so 0 will do and the media configuration need not be read; a client with an
  // outdated count is not refused for it.
  const tt__PTZConfiguration *c = ptz::configuration_record(soap, node, 0);
  if (c == nullptr)
    return soap->error == SOAP_EOM ? SOAP_EOM : SOAP_FAULT;
  // Tested before the rest because it has a fault of its own: another node is a conflict, any
  // other difference is ConfigModify.
  if (asked->NodeToken == nullptr || g_strcmp0(asked->NodeToken, c->NodeToken) != 0)
    return ptz::fault(soap, ONVIF_FAULT_PTZ_CONFIGURATION_CONFLICT, "A configuration keeps its node");
  // A space left out asks for nothing and passes. One that is named must equal the head's, so
  // naming an absolute space is refused where the camera has no absolute moves.
  auto optional_uri = [](const char *a, const char *b) { return a == nullptr || same_uri(a, b); };
  // The name is not optional like the spaces: a request without one, or with a new one, is
  // refused. From here on each check runs only while same still holds.
  bool same = g_strcmp0(asked->Name, c->Name) == 0 &&
              optional_uri(asked->DefaultAbsolutePantTiltPositionSpace, c->DefaultAbsolutePantTiltPositionSpace) &&
              optional_uri(asked->DefaultAbsoluteZoomPositionSpace, c->DefaultAbsoluteZoomPositionSpace) &&
              optional_uri(asked->DefaultRelativePanTiltTranslationSpace, c->DefaultRelativePanTiltTranslationSpace) &&
              optional_uri(asked->DefaultRelativeZoomTranslationSpace, c->DefaultRelativeZoomTranslationSpace) &&
              optional_uri(asked->DefaultContinuousPanTiltVelocitySpace, c->DefaultContinuousPanTiltVelocitySpace) &&
              optional_uri(asked->DefaultContinuousZoomVelocitySpace, c->DefaultContinuousZoomVelocitySpace);
  // Compared as seconds, not as text, so that PT1M and PT60S count as the same time-out. Text that
  // does not parse counts as different.
  if (same && asked->DefaultPTZTimeout != nullptr) {
    gdouble seconds = 0;
    same = kiv_parse_xsd_durationd(asked->DefaultPTZTimeout, &seconds) == 0 &&
           std::fabs(seconds - ptz::default_timeout_seconds) < 1e-3;
  }
  // Exact comparison works because configuration_record writes 1, which a float holds exactly and
  // which survives being sent and read back.
  if (same && asked->DefaultPTZSpeed != nullptr) {
    const tt__PTZSpeed *s = asked->DefaultPTZSpeed;
    same = (s->PanTilt == nullptr || (s->PanTilt->x == 1 && s->PanTilt->y == 1)) &&
           (s->Zoom == nullptr || s->Zoom->x == 1);
  }
  // The pointers on the side of c need no test: configuration_record returns nullptr unless all
  // its limits and ranges were allocated. Those of the request may be absent, and limits without a
  // range count as different.
  if (same && asked->PanTiltLimits != nullptr)
    same = asked->PanTiltLimits->Range != nullptr &&
           same_range(asked->PanTiltLimits->Range->XRange, c->PanTiltLimits->Range->XRange) &&
           same_range(asked->PanTiltLimits->Range->YRange, c->PanTiltLimits->Range->YRange);
  if (same && asked->ZoomLimits != nullptr)
    same = asked->ZoomLimits->Range != nullptr &&
           same_range(asked->ZoomLimits->Range->XRange, c->ZoomLimits->Range->XRange);
  if (!same)
    return ptz::fault(soap, ONVIF_FAULT_PTZ_CONFIG_MODIFY, "The PTZ configuration is the head's own");
  return SOAP_OK;
}

int __tptz__GetCompatibleConfigurations(struct soap *soap, struct _tptz__GetCompatibleConfigurations *request,
                                        struct _tptz__GetCompatibleConfigurationsResponse *response) {
  // One reading serves the profile, its source and the count below, so all three describe the same
  // state; use_count would read it again.
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value()) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The media configuration cannot be read");
    return SOAP_FAULT;
  }
  const camera::Profile *p = media->find(request->ProfileToken);
  if (p == nullptr)
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_PROFILE);
  // The node on the profile's video source: node n is on source n - 1.
  auto source = media->sources.find(p->source);
  // From here on a profile that no head fits is no error: the answer is an empty list.
  if (source == media->sources.end())
    return SOAP_OK;
  // The bound of 9998 keeps node at 9999 or less, the largest number a token's four digits can
  // hold. Source "0" gives node 1; a token such as "cam0" is no number and gives the empty list.
  guint64 number = 0;
  if (!g_ascii_string_to_unsigned(source->second.source_token.c_str(), 10, 0, 9998, &number, nullptr) ||
      !ptz::node_usable(static_cast<int>(number) + 1))
    return SOAP_OK;
  int node = static_cast<int>(number) + 1;
  // Counts the profiles that already use the configuration, which need not include the one asked
  // about: being compatible depends on its source alone.
  int count = 0;
  for (const camera::Profile &other : media->profiles)
    if (other.ptz == ptz::configuration_token(node))
      count++;
  if ((response->PTZConfiguration = ptz::configuration_record(soap, node, count)) == nullptr)
    return soap->error == SOAP_EOM ? SOAP_EOM : SOAP_FAULT;
  // The list has one element at most, so the record itself serves as the array.
  response->__sizePTZConfiguration = 1;
  return SOAP_OK;
}
