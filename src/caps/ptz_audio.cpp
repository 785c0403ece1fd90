// SPDX-License-Identifier: LGPL-2.1-or-later
// PTZ and audio availability, worked out from device parameters and, for a
// static digital PTZ driver, from the library configuration file.
#include "kivutil.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

#include "caps/caps.h"
#include "common/dbus_peers.h"
#include "common/holders.h"
#include "common/log.h"

namespace {

using kiv::caps::param_value_is;

// The PTZ camera count; -1 until it has been read. Several threads may read
// the parameter at once the first time; each stores the same value.
std::atomic<gint> camera_count{-1};

// How the cameras are gated, settled once per query.
enum class Gate { disabled, enabled_flag, unlocked };

Gate settle_gate() {
  if (!kiv::caps::sysconfig_get_boolean("Ptz", "StaticDigitalDriver"))
    return Gate::enabled_flag;
  // A static digital driver: PTZ switched off for the first image source
  // switches it off as a whole.
  if (param_value_is("root.PTZ.ImageSource.I0.PTZEnabled", "false"))
    return Gate::disabled;
  if (param_value_is("root.Properties.PTZ.DigitalPTZ", "no"))
    return Gate::enabled_flag;
  return Gate::unlocked;
}

// Camera i (1-based) may be used for PTZ.
gboolean camera_usable(Gate gate, gint i) {
  char name[kiv::peers::name_size];
  if (gate == Gate::enabled_flag)
    g_snprintf(name, sizeof name, "root.PTZ.ImageSource.I%d.PTZEnabled", i - 1);
  else
    g_snprintf(name, sizeof name, "root.PTZ.Various.V%d.Locked", i);
  if (!param_value_is(name, gate == Gate::enabled_flag ? "true" : "false"))
    return FALSE;
  g_snprintf(name, sizeof name, "root.PTZ.PTZDriverStatuses.Driver%dStatus", i);
  return param_value_is(name, "3");
}

// The camera count for the absolute-move loops: strtol with base 0, read anew.
gint support_loop_count() {
  kiv::gunique<> value(kiv_util_get_parameter("root.PTZ.NbrOfCameras"));
  if (!value)
    return 0;
  return static_cast<gint>(strtol(value.get(), nullptr, 0));
}

// The name of camera i's support flag, cut to the length of its pattern
// "root.PTZ.Support.S%d.<flag>": numbers of more than two digits give names
// that match no parameter.
std::string support_name(std::string_view flag, gint i) {
  constexpr std::string_view prefix = "root.PTZ.Support.S";
  constexpr size_t number_width = 2; // the width of "%d"
  std::string name = std::string(prefix) + std::to_string(i) + "." + std::string(flag);
  name.resize(std::min(name.size(), prefix.size() + number_width + 1 + flag.size()));
  return name;
}

// Some camera has every one of the named support flags "true".
gboolean some_camera_supports(std::string_view first, const char *second) {
  if (kiv_util_ptz_service_disabled())
    return FALSE;
  gint n = support_loop_count();
  for (gint i = 1; i <= n; ++i) {
    if (!param_value_is(support_name(first, i).c_str(), "true"))
      continue;
    if (second == nullptr)
      return TRUE;
    if (param_value_is(support_name(second, i).c_str(), "true"))
      return TRUE;
  }
  return FALSE;
}

} // namespace

void kiv::caps::reset_camera_count() { camera_count.store(-1); }

extern "C" {

KIV_EXPORT gboolean kiv_util_audio_service_disabled(void) noexcept {
  if (!param_value_is("root.Properties.Audio.Audio", "yes"))
    return TRUE;
  return !param_value_is("root.AudioSource.A0.AudioSupport", "yes");
}

KIV_EXPORT gint kiv_util_ptz_nbr_of_cameras(void) noexcept {
  gint cached = camera_count.load();
  if (cached != -1)
    return cached;
  gboolean not_available = FALSE;
  kiv::gunique<> value(kiv_util_get_parameter_or_na("root.PTZ.NbrOfCameras", &not_available));
  gint count = 0;
  bool failed = false;
  if (value) {
    gboolean error = FALSE;
    gint64 n = string_to_gint(value.get(), &error);
    if (error)
      failed = true;
    else
      count = static_cast<gint>(static_cast<guint32>(n)); // the low 32 bits
  } else if (!not_available) {
    failed = true;
  }
  if (failed)
    KIV_WARNING("%sFailed to get number of cameras");
  camera_count.store(count);
  return count;
}

KIV_EXPORT gboolean kiv_util_ptz_service_disabled(void) noexcept {
  Gate gate = settle_gate();
  if (gate == Gate::disabled)
    return TRUE;
  gint n = kiv_util_ptz_nbr_of_cameras();
  for (gint i = 1; i <= n; ++i)
    if (camera_usable(gate, i))
      return FALSE;
  return TRUE;
}

KIV_EXPORT gboolean kiv_util_ptz_service_disabled_channel(gint channel) noexcept {
  gint n = kiv_util_ptz_nbr_of_cameras();
  if (static_cast<gint64>(n) < static_cast<gint64>(channel) + 1)
    return FALSE;
  Gate gate = settle_gate();
  if (gate == Gate::disabled)
    return TRUE;
  return !camera_usable(gate, channel + 1);
}

KIV_EXPORT gboolean kiv_util_ptz_absolutemove_pantilt_supported(void) noexcept {
  return some_camera_supports("AbsolutePan", "AbsoluteTilt");
}

KIV_EXPORT gboolean kiv_util_ptz_absolutemove_zoom_supported(void) noexcept {
  return some_camera_supports("AbsoluteZoom", nullptr);
}

} // extern "C"
