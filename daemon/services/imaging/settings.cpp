// SPDX-License-Identifier: LGPL-2.1-or-later
// The imaging service's settings and their options, as the camera keeps
// them on the bus.
#include <glib.h>

#include <cmath>

#include "services/context.h"
#include "dbus_peers.h"
#include "camera/facts.h"
#include "services/imaging/imaging.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace peers = kiv::peers::imaging;
using services::context_new;
using services::context_value;

namespace {

// Returns SOAP_FAULT so that a caller can build the fault and leave in one statement. The row
// picks which imaging fault is built.
int fault(struct soap *soap, int row, const char *detail = nullptr) {
  soap_fault_imaging_service(soap, row, detail);
  return SOAP_FAULT;
}

using camera::facts::ImagingOptions;
using camera::facts::ImagingSettings;

// A number of the settings, or nullptr when it is not there (the context's).
float *number(struct soap *soap, const ImagingSettings &s, const char *key) {
  auto it = s.numbers.find(key);
  // A key the camera did not give ends as nullptr, which gSOAP leaves out of the reply; no zero is
  // made up for it.
  return it != s.numbers.end() ? context_value(soap, static_cast<float>(it->second)) : nullptr;
}

// A mode of the settings, its name or nullptr.
const char *mode(const ImagingSettings &s, const char *key) {
  auto it = s.modes.find(key);
  // The name points into s itself, so it is valid only as long as the caller holds the settings.
  return it != s.modes.end() ? it->second.c_str() : nullptr;
}

// "AUTO" is the first enumerator of every AUTO/MANUAL mode.
template <typename E>
E auto_manual(const char *value, E automatic, E manual) {
  // g_strcmp0 takes nullptr, so a mode the camera did not give counts as automatic, as does any
  // text other than exactly "MANUAL".
  return g_strcmp0(value, "MANUAL") == 0 ? manual : automatic;
}

// The camera's pair is its lowest and highest value: (0, 100) becomes Min 0 and Max 100. Without
// the key the result is nullptr and the range is left out.
tt__FloatRange *range(struct soap *soap, const ImagingOptions &o, const char *key) {
  auto it = o.ranges.find(key);
  if (it == o.ranges.end())
    return nullptr;
  auto *r = context_new<tt__FloatRange>(soap);
  if (r != nullptr) {
    r->Min = static_cast<float>(it->second.first);
    r->Max = static_cast<float>(it->second.second);
  }
  return r;
}

// The allowed values of a mode that the enumeration names, in the context.
template <typename E>
E *modes(struct soap *soap, const ImagingOptions &o, const char *key, int *count,
         int (*to_enum)(struct soap *, const char *, E *)) {
  // The count is written only at the end; on the early returns it keeps what the caller's object
  // was made with.
  auto it = o.modes.find(key);
  if (it == o.modes.end())
    return nullptr;
  // Room for every value, though fewer may be kept. An unknown name does not advance kept, so the
  // next value takes its slot: "ON", "OTHER", "AUTO" gives ON, AUTO and a count of 2.
  auto *out = services::context_array<E>(soap, it->second.size());
  if (out == nullptr)
    return nullptr;
  int kept = 0;
  for (const std::string &v : it->second)
    if (to_enum(soap, v.c_str(), &out[kept]) == SOAP_OK)
      kept++;
  // A refused name leaves its error in the soap context; without this reset, one unknown mode
  // would spoil an otherwise good reply.
  soap->error = SOAP_OK;
  *count = kept;
  return out;
}

const char *ir_cut_name(enum tt__IrCutFilterMode m) {
  switch (m) {
  case tt__IrCutFilterMode__ON: return "ON";
  case tt__IrCutFilterMode__OFF: return "OFF";
  case tt__IrCutFilterMode__AUTO: break;
  }
  // Reached for AUTO and for a value outside the enumeration, so there is a name on every path.
  return "AUTO";
}

const char *auto_manual_name(bool manual) { return manual ? "MANUAL" : "AUTO"; }

// Adds a number to the settings to write; false when it is no number.
bool add_number(GVariantBuilder *b, const char *key, const float *value) {
  // A setting the client left out is no error: nothing is added, and the camera is not asked to
  // change it.
  if (value == nullptr)
    return true;
  // An XML float may be NaN or INF, which no range can hold, so these are refused before anything
  // is sent.
  if (!std::isfinite(*value))
    return false;
  g_variant_builder_add(b, "{sv}", key, g_variant_new_double(*value));
  return true;
}

} // namespace

namespace kivd::imaging {

// The reply, or nullptr with the imaging fault of the camera's error.
int camera_fault(struct soap *soap, camera::link::Error error, const std::string &message) {
  // Returns SOAP_FAULT on every path, with the fault built. Only the two errors a client can cause
  // get an imaging fault, and only an invalid setting passes on the camera's own message; the rest
  // becomes the generic action fault.
  if (error == camera::link::Error::no_such_source)
    return fault(soap, ONVIF_FAULT_IMAGING_NO_SOURCE);
  if (error == camera::link::Error::invalid_setting)
    return fault(soap, ONVIF_FAULT_IMAGING_SETTINGS_INVALID, message.c_str());
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The imaging settings did not answer");
  return SOAP_FAULT;
}

std::shared_ptr<const ImagingSettings> settings(struct soap *soap, const char *source) {
  // A token that is no UTF-8 cannot name a source, nor travel on the bus.
  if (!g_utf8_validate(source, -1, nullptr)) {
    fault(soap, ONVIF_FAULT_IMAGING_NO_SOURCE);
    return nullptr;
  }
  camera::facts::Held<ImagingSettings> held = camera::facts::imaging_settings(source);
  // The fault is built here, so callers test the pointer and return SOAP_FAULT without adding one
  // of their own.
  if (!held)
    camera_fault(soap, held.error, held.message);
  return held.value;
}

} // namespace kivd::imaging

int __timg__GetImagingSettings(struct soap *soap, struct _timg__GetImagingSettings *request,
                               struct _timg__GetImagingSettingsResponse *response) {
  // Held until the function returns, because dict refers to the settings and mode() hands out
  // pointers into them.
  std::shared_ptr<const ImagingSettings> held = imaging::settings(soap, request->VideoSourceToken);
  if (held == nullptr)
    return SOAP_FAULT;
  const ImagingSettings &dict = *held;
  auto *s = context_new<tt__ImagingSettings20>(soap);
  auto *exposure = context_new<tt__Exposure20>(soap);
  auto *focus = context_new<tt__FocusConfiguration20>(soap);
  auto *white = context_new<tt__WhiteBalance20>(soap);
  // One check serves all four, since whatever was allocated belongs to the context and needs no
  // cleanup.
  if (s == nullptr || exposure == nullptr || focus == nullptr || white == nullptr)
    return soap->error = SOAP_EOM;
  s->Brightness = number(soap, dict, "Brightness");
  s->ColorSaturation = number(soap, dict, "ColorSaturation");
  s->Contrast = number(soap, dict, "Contrast");
  s->Sharpness = number(soap, dict, "Sharpness");
  if (const char *ir = mode(dict, "IrCutFilter"); ir != nullptr) {
    enum tt__IrCutFilterMode m = tt__IrCutFilterMode__AUTO;
    // An unknown filter mode is left out of the answer instead of failing it, and the error of the
    // conversion is cleared for the same reason.
    if (soap_s2tt__IrCutFilterMode(soap, ir, &m) == SOAP_OK)
      s->IrCutFilter = context_value(soap, m);
    soap->error = SOAP_OK;
  }
  exposure->Mode = auto_manual(mode(dict, "ExposureMode"), tt__ExposureMode__AUTO, tt__ExposureMode__MANUAL);
  // Exposure, focus and white balance are in every answer, reading as automatic when the camera
  // gave no mode; only their numbers may be missing.
  s->Exposure = exposure;
  focus->AutoFocusMode = auto_manual(mode(dict, "AutoFocusMode"), tt__AutoFocusMode__AUTO, tt__AutoFocusMode__MANUAL);
  focus->DefaultSpeed = number(soap, dict, "FocusDefaultSpeed");
  s->Focus = focus;
  white->Mode = auto_manual(mode(dict, "WhiteBalanceMode"), tt__WhiteBalanceMode__AUTO, tt__WhiteBalanceMode__MANUAL);
  white->CrGain = number(soap, dict, "WhiteBalanceCrGain");
  white->CbGain = number(soap, dict, "WhiteBalanceCbGain");
  s->WhiteBalance = white;
  response->ImagingSettings = s;
  return SOAP_OK;
}

// The settings given are written all or none; the camera checks them
// against its options. It has no backlight compensation or wide dynamic
// range to set.
int __timg__SetImagingSettings(struct soap *soap, struct _timg__SetImagingSettings *request,
                               struct _timg__SetImagingSettingsResponse *) {
  const tt__ImagingSettings20 *s = request->ImagingSettings;
  if (!g_utf8_validate(request->VideoSourceToken, -1, nullptr))
    return fault(soap, ONVIF_FAULT_IMAGING_NO_SOURCE);
  // Refused outright, before anything is collected, so that the client is not told its other
  // settings were written while these were dropped.
  if (s->BacklightCompensation != nullptr || s->WideDynamicRange != nullptr)
    return fault(soap, ONVIF_FAULT_IMAGING_SETTINGS_INVALID, "The camera has no such setting");
  // Collects just the settings the request holds. g_auto clears the builder when the function
  // leaves early with a fault.
  g_auto(GVariantBuilder) b = G_VARIANT_BUILDER_INIT(G_VARIANT_TYPE("a{sv}"));
  // The chain stops at the first number that is not finite. With Brightness 50 and Contrast NaN,
  // Brightness is already in the builder, but numbers is false and the builder is thrown away
  // below, so nothing reaches the camera.
  bool numbers = add_number(&b, "Brightness", s->Brightness) && add_number(&b, "ColorSaturation", s->ColorSaturation) &&
                 add_number(&b, "Contrast", s->Contrast) && add_number(&b, "Sharpness", s->Sharpness);
  if (s->IrCutFilter != nullptr)
    g_variant_builder_add(&b, "{sv}", "IrCutFilter", g_variant_new_string(ir_cut_name(*s->IrCutFilter)));
  if (s->Exposure != nullptr)
    g_variant_builder_add(&b, "{sv}", "ExposureMode",
                          g_variant_new_string(auto_manual_name(s->Exposure->Mode == tt__ExposureMode__MANUAL)));
  if (s->Focus != nullptr) {
    g_variant_builder_add(&b, "{sv}", "AutoFocusMode",
                          g_variant_new_string(auto_manual_name(s->Focus->AutoFocusMode == tt__AutoFocusMode__MANUAL)));
    // The earlier result comes first in the condition, so a good speed cannot cover up a bad
    // number found before it.
    numbers = numbers && add_number(&b, "FocusDefaultSpeed", s->Focus->DefaultSpeed);
  }
  if (s->WhiteBalance != nullptr) {
    g_variant_builder_add(&b, "{sv}", "WhiteBalanceMode",
                          g_variant_new_string(auto_manual_name(s->WhiteBalance->Mode == tt__WhiteBalanceMode__MANUAL)));
    numbers = numbers && add_number(&b, "WhiteBalanceCrGain", s->WhiteBalance->CrGain) &&
              add_number(&b, "WhiteBalanceCbGain", s->WhiteBalance->CbGain);
  }
  if (!numbers)
    return fault(soap, ONVIF_FAULT_IMAGING_SETTINGS_INVALID, "A setting is no number");
  // g_variant_new ends the builder and takes over its contents, so nothing can be added to b after
  // this.
  GVariant *args = g_variant_new("(sa{sv})", request->VideoSourceToken, &b);
  // All settings travel in one call, which is what lets the camera take or refuse them together.
  camera::link::Reply r =
      camera::link::call(peers::bus_name, peers::object_path, peers::interface, peers::set_settings, args, "()");
  if (!r)
    return imaging::camera_fault(soap, r.error, r.message);
  // Reached only once the camera has accepted the write; a refused one has returned above and
  // reports no change.
  camera::facts::imaging_written(request->VideoSourceToken);
  return SOAP_OK;
}

int __timg__GetOptions(struct soap *soap, struct _timg__GetOptions *request, struct _timg__GetOptionsResponse *response) {
  // The same check as in settings(), repeated because this operation asks for the options and
  // never goes through that function.
  if (!g_utf8_validate(request->VideoSourceToken, -1, nullptr))
    return fault(soap, ONVIF_FAULT_IMAGING_NO_SOURCE);
  camera::facts::Held<ImagingOptions> held = camera::facts::imaging_options(request->VideoSourceToken);
  if (!held)
    return imaging::camera_fault(soap, held.error, held.message);
  // Refers into held, which keeps the options alive until the reply is filled.
  const ImagingOptions &dict = *held.value;
  auto *o = context_new<tt__ImagingOptions20>(soap);
  auto *exposure = context_new<tt__ExposureOptions20>(soap);
  auto *focus = context_new<tt__FocusOptions20>(soap);
  auto *white = context_new<tt__WhiteBalanceOptions20>(soap);
  if (o == nullptr || exposure == nullptr || focus == nullptr || white == nullptr)
    return soap->error = SOAP_EOM;
  o->Brightness = range(soap, dict, "Brightness");
  o->ColorSaturation = range(soap, dict, "ColorSaturation");
  o->Contrast = range(soap, dict, "Contrast");
  o->Sharpness = range(soap, dict, "Sharpness");
  o->IrCutFilterModes =
      modes<enum tt__IrCutFilterMode>(soap, dict, "IrCutFilter", &o->__sizeIrCutFilterModes, soap_s2tt__IrCutFilterMode);
  exposure->Mode =
      modes<enum tt__ExposureMode>(soap, dict, "ExposureMode", &exposure->__sizeMode, soap_s2tt__ExposureMode);
  // Exposure is offered only if at least one of the camera's modes was recognised; with none, the
  // whole part is left out. White balance below follows the same rule.
  if (exposure->__sizeMode > 0)
    o->Exposure = exposure;
  focus->AutoFocusModes =
      modes<enum tt__AutoFocusMode>(soap, dict, "AutoFocusMode", &focus->__sizeAutoFocusModes, soap_s2tt__AutoFocusMode);
  focus->DefaultSpeed = range(soap, dict, "FocusDefaultSpeed");
  // Set without such a condition: the focus part is there even when it lists no mode.
  o->Focus = focus;
  white->Mode =
      modes<enum tt__WhiteBalanceMode>(soap, dict, "WhiteBalanceMode", &white->__sizeMode, soap_s2tt__WhiteBalanceMode);
  // The options type calls the gains YrGain and YbGain where the settings type has CrGain and
  // CbGain; both are filled from the same two camera keys.
  white->YrGain = range(soap, dict, "WhiteBalanceCrGain");
  white->YbGain = range(soap, dict, "WhiteBalanceCbGain");
  if (white->__sizeMode > 0)
    o->WhiteBalance = white;
  response->ImagingOptions = o;
  return SOAP_OK;
}
