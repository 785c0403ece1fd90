// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera/facts.h"

#include <atomic>

#include "camera/camera.h"
#include "dbus_peers.h"
#include "kivutil.h"
#include "camera/model.h"
#include "onvifdH.h"
#include "soap_holders.h"
#include "core/mutex.h"

namespace kivd::camera::facts {
namespace {

namespace ptz_peer = kiv::peers::ptz;
namespace imaging_peer = kiv::peers::imaging;

// One source's imaging settings and options, as plain records: readers on
// every event loop share them without touching GVariant, whose type
// information and instances they would otherwise contend for.
struct Imaging {
  std::shared_ptr<const ImagingSettings> settings;
  std::shared_ptr<const ImagingOptions> options;
};

// They outlive the process's static destructors, as the model's table.
// The lock guards the pointers, not what they point to.
core::Mutex lock;
std::shared_ptr<const Ptz> &held_ptz KIVD_GUARDED_BY(lock) = *std::make_unique<std::shared_ptr<const Ptz>>().release();
std::shared_ptr<const Io> &held_io KIVD_GUARDED_BY(lock) = *std::make_unique<std::shared_ptr<const Io>>().release();
std::shared_ptr<const std::map<std::string, Imaging>> &held_imaging KIVD_GUARDED_BY(lock) =
    *std::make_unique<std::shared_ptr<const std::map<std::string, Imaging>>>().release();
std::atomic<bool> imaging_follows{false}; // set once at start

// The records of a dictionary a{sv} (the first member of a reply tuple, or
// the dictionary itself).
std::shared_ptr<const ImagingSettings> settings_of(GVariant *v) {
  g_autoptr(GVariant) dict =
      g_variant_is_of_type(v, G_VARIANT_TYPE("(a{sv})")) ? g_variant_get_child_value(v, 0) : g_variant_ref(v);
  auto out = std::make_shared<ImagingSettings>();
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar *key = nullptr;
  GVariant *raw = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &raw)) {
    g_autoptr(GVariant) value = raw;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
      out->numbers[key] = g_variant_get_double(value);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
      out->modes[key] = g_variant_get_string(value, nullptr);
  }
  return out;
}

std::shared_ptr<const ImagingOptions> options_of(GVariant *v) {
  g_autoptr(GVariant) dict = g_variant_get_child_value(v, 0);
  auto out = std::make_shared<ImagingOptions>();
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar *key = nullptr;
  GVariant *raw = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &raw)) {
    g_autoptr(GVariant) value = raw;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("(dd)"))) {
      double min = 0, max = 0;
      g_variant_get(value, "(dd)", &min, &max);
      out->ranges[key] = {min, max};
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
      g_autofree const gchar **values = g_variant_get_strv(value, nullptr);
      std::vector<std::string> &m = out->modes[key];
      for (const gchar **p = values; *p != nullptr; p++)
        m.emplace_back(*p);
    }
  }
  return out;
}

template <typename T>
Held<T> failed(link::Error error, const std::string &message) {
  Held<T> h;
  h.error = error;
  h.message = message;
  return h;
}

template <typename T>
Held<T> no_such_source() {
  return failed<T>(link::Error::no_such_source, "There is no such video source");
}

link::Reply imaging_call(const char *method, const char *source) {
  return link::call(imaging_peer::bus_name, imaging_peer::object_path, imaging_peer::interface, method,
                    g_variant_new("(s)", source), "(a{sv})");
}

std::shared_ptr<const Ptz> read_ptz() {
  link::Blocking blocking("the library's PTZ queries");
  auto p = std::make_shared<Ptz>();
  p->disabled = kiv_util_ptz_service_disabled();
  p->cameras = kiv_util_ptz_nbr_of_cameras();
  p->absolute_pantilt = kiv_util_ptz_absolutemove_pantilt_supported();
  p->absolute_zoom = kiv_util_ptz_absolutemove_zoom_supported();
  for (int n = 1; n <= p->cameras && n <= 64; n++) {
    p->usable.push_back(!kiv_util_ptz_service_disabled_channel(n - 1));
    Ptz::Head head;
    if (p->usable.back()) {
      std::string path = ptz_peer::object_path_prefix + std::to_string(n);
      link::Reply r =
          link::call(ptz_peer::bus_name, path.c_str(), ptz_peer::interface, ptz_peer::get_limits, nullptr, "(ddddddu)");
      if (r) {
        PtzLimits l{};
        g_variant_get(r.value.get(), "(ddddddu)", &l.pan_min, &l.pan_max, &l.tilt_min, &l.tilt_max, &l.zoom_min,
                      &l.zoom_max, &l.max_presets);
        head.limits = l;
      } else {
        head.error = r.error;
      }
    }
    p->heads.push_back(head);
  }
  return p;
}

std::shared_ptr<const Io> read_io() {
  link::Blocking blocking("the library's input and output queries");
  auto io = std::make_shared<Io>();
  io->relay_outputs = kiv_get_number_of_relay_outputs();
  io->digital_inputs = kiv_get_number_of_digital_inputs();
  io->audio = !kiv_util_audio_service_disabled();
  kiv::soap_unique soap(xsoap_new());
  if (soap == nullptr)
    return io;
  gint n = 0;
  const tt__RelayOutputOptions *options = kiv_get_relay_output_options(soap.get(), nullptr, &n);
  for (gint i = 0; i < n && options != nullptr; i++) {
    const tt__RelayOutputOptions &o = options[i];
    Relay r;
    r.token = o.token != nullptr ? o.token : "";
    for (int m = 0; m < o.__sizeMode; m++)
      r.modes.push_back(o.Mode[m]);
    if (o.DelayTimes != nullptr)
      r.delay_times = o.DelayTimes;
    if (o.Discrete != nullptr)
      r.discrete = *o.Discrete;
    tt__RelayOutputSettings settings{};
    if (kiv_get_relay_output(soap.get(), o.token, &settings))
      r.settings =
          Relay::Settings{settings.Mode, settings.DelayTime != nullptr ? settings.DelayTime : "", settings.IdleState};
    io->relays.push_back(std::move(r));
  }
  gint count = 0;
  const tt__DigitalInput *inputs = kiv_get_digital_inputs(soap.get(), &count);
  for (gint i = 0; i < count && inputs != nullptr; i++) {
    Input in;
    in.token = inputs[i].token != nullptr ? inputs[i].token : "";
    if (inputs[i].IdleState != nullptr)
      in.idle_state = *inputs[i].IdleState;
    io->inputs.push_back(std::move(in));
  }
  io->input_options = kiv_get_digital_input_options(soap.get(), nullptr);
  soap->error = SOAP_OK;
  return io;
}

std::shared_ptr<const std::map<std::string, Imaging>> read_imaging() {
  auto m = std::make_shared<std::map<std::string, Imaging>>();
  std::optional<int> count = video_source_count();
  for (int i = 0; i < count.value_or(0); i++) {
    std::string source = std::to_string(i);
    link::Reply settings = imaging_call(imaging_peer::get_settings, source.c_str());
    link::Reply options = imaging_call(imaging_peer::get_options, source.c_str());
    if (settings && options)
      (*m)[source] = Imaging{settings_of(settings.value.get()), options_of(options.value.get())};
  }
  return m;
}

// The settings a SettingsChanged signal carries replace those held.
void on_settings_changed(GVariant *parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")))
    return;
  const gchar *source = nullptr;
  g_variant_get_child(parameters, 0, "&s", &source);
  g_autoptr(GVariant) given = g_variant_get_child_value(parameters, 1);
  std::shared_ptr<const ImagingSettings> s = settings_of(given);
  core::MutexLock guard(lock);
  if (held_imaging == nullptr || held_imaging->count(source) == 0)
    return;
  auto next = std::make_shared<std::map<std::string, Imaging>>(*held_imaging);
  (*next)[source].settings = std::move(s);
  held_imaging = std::move(next);
}

} // namespace

void start() {
  link::subscribe(imaging_peer::bus_name, imaging_peer::interface, imaging_peer::settings_changed, on_settings_changed,
                  true);
  imaging_follows = link::declares_signal(imaging_peer::bus_name, imaging_peer::object_path, imaging_peer::interface,
                                          imaging_peer::settings_changed);
}

void read() {
  std::shared_ptr<const Ptz> p = read_ptz();
  std::shared_ptr<const Io> i = read_io();
  std::shared_ptr<const std::map<std::string, Imaging>> m = imaging_follows ? read_imaging() : nullptr;
  core::MutexLock guard(lock);
  held_ptz = std::move(p);
  held_io = std::move(i);
  held_imaging = std::move(m);
}

namespace {

// What is held, while the model follows the camera; else what the camera
// answers now.
template <typename T>
std::shared_ptr<const T> held_or_read(std::shared_ptr<const T> (*held)(), std::shared_ptr<const T> (*read_now)()) {
  if (model::following())
    if (std::shared_ptr<const T> h = held(); h != nullptr)
      return h;
  return read_now();
}

std::shared_ptr<const Ptz> taken_ptz() {
  core::MutexLock guard(lock);
  return held_ptz;
}

std::shared_ptr<const Io> taken_io() {
  core::MutexLock guard(lock);
  return held_io;
}

} // namespace

std::shared_ptr<const Ptz> ptz() { return held_or_read(taken_ptz, read_ptz); }

void io_written() {
  if (!model::following())
    return;
  std::shared_ptr<const Io> i = read_io();
  core::MutexLock guard(lock);
  held_io = std::move(i);
}

std::shared_ptr<const Io> io() { return held_or_read(taken_io, read_io); }

namespace {

// What is held of source, or (not following) what the camera answers now.
template <typename T>
Held<T> held_or_asked(const char *source, const char *method, std::shared_ptr<const T> Imaging::*part,
                      std::shared_ptr<const T> (*convert)(GVariant *)) {
  if (model::following()) {
    std::shared_ptr<const std::map<std::string, Imaging>> m;
    {
      core::MutexLock guard(lock);
      m = held_imaging;
    }
    // Every source the camera has is held: another token names none.
    if (m != nullptr) {
      auto it = m->find(source);
      if (it == m->end())
        return no_such_source<T>();
      Held<T> h;
      h.value = it->second.*part;
      return h;
    }
  }
  link::Reply r = imaging_call(method, source);
  if (!r)
    return failed<T>(r.error, r.message);
  Held<T> h;
  h.value = convert(r.value.get());
  return h;
}

} // namespace

Held<ImagingSettings> imaging_settings(const char *source) {
  return held_or_asked(source, imaging_peer::get_settings, &Imaging::settings, settings_of);
}

Held<ImagingOptions> imaging_options(const char *source) {
  return held_or_asked(source, imaging_peer::get_options, &Imaging::options, options_of);
}

void imaging_written(const char *source) {
  if (!model::following() || !imaging_follows)
    return;
  link::Reply settings = imaging_call(imaging_peer::get_settings, source);
  if (!settings)
    return;
  std::shared_ptr<const ImagingSettings> s = settings_of(settings.value.get());
  core::MutexLock guard(lock);
  if (held_imaging == nullptr || held_imaging->count(source) == 0)
    return;
  auto next = std::make_shared<std::map<std::string, Imaging>>(*held_imaging);
  (*next)[source].settings = std::move(s);
  held_imaging = std::move(next);
}

} // namespace kivd::camera::facts
