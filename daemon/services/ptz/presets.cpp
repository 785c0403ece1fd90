// SPDX-License-Identifier: LGPL-2.1-or-later
// The PTZ service's presets and home position.
#include <glib.h>

#include <cmath>

#include "services/context.h"
#include "dbus_peers.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/ptz/ptz.h"

using namespace kivd;

namespace peers = kiv::peers::ptz;
using services::context_new;

namespace {

// The speeds of a preset or home move: 1 (full) where none is given; false
// (the fault built) for another space or no number.
bool speeds(struct soap *soap, const tt__PTZSpeed *speed, double *pantilt, double *zoom) {
  *pantilt = 1;
  *zoom = 1;
  // The outputs are already 1 and 1, so no speed means full speed for both groups.
  if (speed == nullptr)
    return true;
  // Both spaces are checked before a value is read; a group without a space is taken to be in the
  // generic one.
  if ((speed->PanTilt != nullptr && speed->PanTilt->space != nullptr &&
       g_strcmp0(speed->PanTilt->space, ptz::pantilt_speed_space) != 0) ||
      (speed->Zoom != nullptr && speed->Zoom->space != nullptr &&
       g_strcmp0(speed->Zoom->space, ptz::zoom_speed_space) != 0)) {
    ptz::fault(soap, ONVIF_FAULT_PTZ_SPACE_NOT_SUPPORTED);
    return false;
  }
  if (speed->PanTilt != nullptr)
    *pantilt = speed->PanTilt->x;
  if (speed->Zoom != nullptr)
    *zoom = speed->Zoom->x;
  // Tests the results rather than the request, so it also covers a group left at 1, which passes.
  if (!std::isfinite(*pantilt) || !std::isfinite(*zoom)) {
    ptz::fault(soap, ONVIF_FAULT_PTZ_INVALID_SPEED);
    return false;
  }
  return true;
}

} // namespace

// Turns the head's list into an array in the soap context, one entry for each preset in the order
// received. An allocation that fails midway returns before the response is touched, so no
// half-filled list is sent.
int __tptz__GetPresets(struct soap *soap, struct _tptz__GetPresets *request, struct _tptz__GetPresetsResponse *response) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  kiv::variant_unique reply = ptz::call(soap, node, peers::get_presets, nullptr, "(a(ssddd))");
  if (!reply)
    return SOAP_FAULT;
  // The reply is a tuple with the array as its only member, so child 0 is the list. This is a new
  // reference, released on every return by g_autoptr.
  g_autoptr(GVariant) list = g_variant_get_child_value(reply.get(), 0);
  size_t n = g_variant_n_children(list);
  auto *presets = services::context_array<tt__PTZPreset>(soap, n);
  // With no presets a null array is no failure: the response then carries a count of 0.
  if (presets == nullptr && n > 0)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < n; i++) {
    const char *token = nullptr, *name = nullptr;
    double pan = 0, tilt = 0, zoom = 0;
    // Token and name are borrowed from the list's data, which is released when the function
    // returns; that is why they are duplicated below before going into the response.
    g_variant_get_child(list, i, "(&s&sddd)", &token, &name, &pan, &tilt, &zoom);
    auto *position = context_new<tt__PTZVector>(soap);
    auto *pantilt = context_new<tt__Vector2D>(soap);
    auto *zoom_position = context_new<tt__Vector1D>(soap);
    if (position == nullptr || pantilt == nullptr || zoom_position == nullptr ||
        (presets[i].token = xsoap_strdup(soap, token)) == nullptr ||
        (presets[i].Name = xsoap_strdup(soap, name)) == nullptr)
      return soap->error = SOAP_EOM;
    pantilt->x = static_cast<float>(pan);
    pantilt->y = static_cast<float>(tilt);
    pantilt->space = const_cast<char *>(ptz::pantilt_position_space);
    zoom_position->x = static_cast<float>(zoom);
    zoom_position->space = const_cast<char *>(ptz::zoom_position_space);
    position->PanTilt = pantilt;
    position->Zoom = zoom_position;
    presets[i].PTZPosition = position;
  }
  response->__sizePreset = static_cast<int>(n);
  response->Preset = presets;
  return SOAP_OK;
}

// Stores the head's current position as a preset and returns the token the head answers with,
// which is the one the client must use from then on.
int __tptz__SetPreset(struct soap *soap, struct _tptz__SetPreset *request, struct _tptz__SetPresetResponse *response) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  // A name that is too long or not UTF-8 is the head's to refuse; text that
  // is not UTF-8 cannot travel on the bus at all.
  const char *name = request->PresetName != nullptr ? request->PresetName : "";
  const char *token = request->PresetToken != nullptr ? request->PresetToken : "";
  // Validation must come first, since g_utf8_strlen is defined only for valid UTF-8. The limit
  // counts characters, not bytes, so "é" counts as one although it takes two; a name of exactly
  // preset_name_max characters passes.
  if (!g_utf8_validate(name, -1, nullptr) || g_utf8_strlen(name, -1) > static_cast<glong>(peers::preset_name_max))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_INVALID_PRESET_NAME);
  // A token that is not UTF-8 cannot match one that came over the bus, so it is answered as an
  // unknown token.
  if (!g_utf8_validate(token, -1, nullptr))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_TOKEN);
  kiv::variant_unique reply = ptz::call(soap, node, peers::set_preset, g_variant_new("(ss)", token, name), "(s)");
  if (!reply)
    return SOAP_FAULT;
  const char *stored = nullptr;
  g_variant_get(reply.get(), "(&s)", &stored);
  // The stored token is borrowed from reply, which is freed on return, so the response needs its
  // own copy.
  if ((response->PresetToken = xsoap_strdup(soap, stored)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

// The order of checks is profile, speeds, token. Whether the preset exists is left to the head,
// whose refusal call() turns into a fault.
int __tptz__GotoPreset(struct soap *soap, struct _tptz__GotoPreset *request, struct _tptz__GotoPresetResponse *) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  double pantilt = 1, zoom = 1;
  if (!speeds(soap, request->Speed, &pantilt, &zoom))
    return SOAP_FAULT;
  // Checked before the tuple is built, because a GVariant string must be valid UTF-8.
  if (!g_utf8_validate(request->PresetToken, -1, nullptr))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_TOKEN);
  return ptz::call(soap, node, peers::goto_preset, g_variant_new("(sdd)", request->PresetToken, pantilt, zoom), "()")
             ? SOAP_OK
             : SOAP_FAULT;
}

int __tptz__RemovePreset(struct soap *soap, struct _tptz__RemovePreset *request, struct _tptz__RemovePresetResponse *) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  if (!g_utf8_validate(request->PresetToken, -1, nullptr))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_NO_TOKEN);
  return ptz::call(soap, node, peers::remove_preset, g_variant_new("(s)", request->PresetToken), "()") ? SOAP_OK
                                                                                                       : SOAP_FAULT;
}

int __tptz__GotoHomePosition(struct soap *soap, struct _tptz__GotoHomePosition *request,
                             struct _tptz__GotoHomePositionResponse *) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  double pantilt = 1, zoom = 1;
  // The fault is built inside speeds(), so only the return code is left to give.
  if (!speeds(soap, request->Speed, &pantilt, &zoom))
    return SOAP_FAULT;
  return ptz::call(soap, node, peers::goto_home_position, g_variant_new("(dd)", pantilt, zoom), "()") ? SOAP_OK
                                                                                                      : SOAP_FAULT;
}

int __tptz__SetHomePosition(struct soap *soap, struct _tptz__SetHomePosition *request,
                            struct _tptz__SetHomePositionResponse *) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  // The request carries no position: the head is called without arguments and takes the place it
  // is in as home.
  return ptz::call(soap, node, peers::set_home_position, nullptr, "()") ? SOAP_OK : SOAP_FAULT;
}
