// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated imaging settings "com.zemb.Imaging": per video source (the
// tokens "0" up to root.ImageSource.NbrOfSources) the picture settings with
// their ranges, kept for as long as the camera runs. A write sets every
// setting it names or, when one of them is refused, none.
#include "imaging.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/dbus_peers.h"

namespace kivemu {
namespace {

namespace peer = kiv::peers::imaging;

// Answers bus calls from one table of settings, which supplies the keys, ranges, modes and
// starting values that every read, write and option listing goes by. A call first resolves its
// source to a stored set of values, then either returns a dictionary built from the table or
// validates a write and signals the result. The streams take a second path: picture_settings finds
// the living service through a link shared over the camera and copies three numbers out. The
// link's mutex guards the service's lifetime, the service's own mutex guards the values, and they
// are taken in that order.
constexpr const char xml[] = R"xml(<node>
  <interface name="com.zemb.Imaging">
    <method name="GetSettings">
      <arg direction="in" type="s" name="source"/>
      <arg direction="out" type="a{sv}" name="settings"/>
    </method>
    <method name="SetSettings">
      <arg direction="in" type="s" name="source"/>
      <arg direction="in" type="a{sv}" name="settings"/>
    </method>
    <method name="GetOptions">
      <arg direction="in" type="s" name="source"/>
      <arg direction="out" type="a{sv}" name="options"/>
    </method>
    <signal name="SettingsChanged">
      <arg type="s" name="source"/>
      <arg type="a{sv}" name="settings"/>
    </signal>
  </interface>
</node>)xml";

// The closing nullptr is required: is_mode stops at it, and g_variant_new_strv is called with
// length -1, which counts up to it.
constexpr const char *on_off_auto[] = {"ON", "OFF", "AUTO", nullptr};
constexpr const char *auto_manual[] = {"AUTO", "MANUAL", nullptr};

// A setting: a number in [min, max], or one of modes (nullptr-ended).
struct Setting {
  const char *key;
  // Both bounds are allowed values. A setting with modes leaves all three at 0, and they are not
  // read for it.
  double min, max, initial;
  // Decides the kind of setting: nullptr means a double on the bus, anything else a string from
  // this list.
  const char *const *modes;
  const char *initial_mode;
};

// clang-format off
constexpr Setting settings[] = {
    {"Brightness",         0, 100, 50,  nullptr, nullptr},
    {"ColorSaturation",    0, 100, 50,  nullptr, nullptr},
    {"Contrast",           0, 100, 50,  nullptr, nullptr},
    {"Sharpness",          0, 100, 50,  nullptr, nullptr},
    {"IrCutFilter",        0, 0,   0,   on_off_auto, "AUTO"},
    {"WhiteBalanceMode",   0, 0,   0,   auto_manual, "AUTO"},
    {"WhiteBalanceCrGain", 0, 255, 128, nullptr, nullptr},
    {"WhiteBalanceCbGain", 0, 255, 128, nullptr, nullptr},
    {"ExposureMode",       0, 0,   0,   auto_manual, "AUTO"},
    {"AutoFocusMode",      0, 0,   0,   auto_manual, "AUTO"},
    {"FocusDefaultSpeed",  0, 1,   0.5, nullptr, nullptr},
};
// clang-format on

const Setting *find_setting(const char *key) {
  for (const Setting &s : settings)
    if (g_strcmp0(key, s.key) == 0)
      return &s;
  return nullptr;
}

// Only for a setting that has modes, since the list is dereferenced at once. The match is exact,
// so "auto" is not "AUTO".
bool is_mode(const Setting &s, const char *value) {
  for (const char *const *m = s.modes; *m != nullptr; ++m)
    if (g_strcmp0(*m, value) == 0)
      return true;
  return false;
}

// One setting's value: its number, or its mode.
struct Value {
  double number = 0;
  std::string mode;
};
using Values = std::map<std::string, Value>;

// Fills in an entry for every row of the table, which is what lets dictionary and picture use at()
// without a check.
Values initial_values() {
  Values v;
  for (const Setting &s : settings)
    v[s.key] = s.modes != nullptr ? Value{0, s.initial_mode} : Value{s.initial, {}};
  return v;
}

GVariant *value_variant(const Setting &s, const Value &v) {
  return s.modes != nullptr ? g_variant_new_string(v.mode.c_str()) : g_variant_new_double(v.number);
}

class ImagingService;

// The camera's imaging service while it lives, for the streams.
struct ImagingLink {
  // Held for the whole of a reader's call, so the service's destructor waits until that reader is
  // done with it.
  std::mutex mutex;
  ImagingService *service = nullptr;
};

class ImagingService : public Service {
public:
  explicit ImagingService(Camera &camera)
      : camera_(camera), store_(camera.parameters()), link_(camera.shared<ImagingLink>()) {
    std::lock_guard lock(link_->mutex);
    link_->service = this;
  }
  ~ImagingService() override {
    std::lock_guard lock(link_->mutex);
    link_->service = nullptr;
  }

  const char *bus_name() const override { return peer::bus_name; }
  std::vector<std::string> object_paths() const override { return {peer::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    std::lock_guard lock(mutex_);
    const gchar *source = nullptr;
    // The text is borrowed from call.args, not copied, so it needs no freeing and lasts only as
    // long as the arguments.
    g_variant_get_child(call.args, 0, "&s", &source);
    Values *values = values_of(source);
    if (values == nullptr) {
      set_dbus_error(error, peer::no_such_source_error, "There is no such video source");
      return nullptr;
    }
    // The signal carries all settings of the source, not just those written, and a write with an
    // empty dictionary is announced too. Without a connection the values are still set, only
    // unannounced.
    if (call.method == peer::set_settings) {
      // Announced before the reply, so that whoever keeps the settings has
      // the news before the caller reads them again.
      if (set(*values, call.args, error) && camera_.connection() != nullptr)
        g_dbus_connection_emit_signal(camera_.connection(), nullptr, peer::object_path, peer::interface,
                                      peer::settings_changed,
                                      g_variant_new("(s@a{sv})", source, dictionary(*values, true)), nullptr);
      // Reached on success and on refusal alike; what tells them apart is whether set filled in
      // *error.
      return nullptr;
    }
    return g_variant_new("(@a{sv})", dictionary(*values, call.method == peer::get_settings));
  }

  bool picture(const std::string &source, PictureSettings *out) {
    std::lock_guard lock(mutex_);
    const Values *values = values_of(source.c_str());
    if (values == nullptr)
      return false;
    out->brightness = values->at("Brightness").number;
    out->contrast = values->at("Contrast").number;
    out->saturation = values->at("ColorSaturation").number;
    return true;
  }

private:
  // The settings of a source (or, without settings, their options), in the
  // table's order; a floating reference.
  static GVariant *dictionary(const Values &values, bool settings_wanted) {
    // The values go out as variants: for options, Brightness gives the pair (0, 100) and
    // IrCutFilter the string list ON, OFF, AUTO. The builder takes over each floating value, so
    // nothing is released here.
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a{sv}"));
    for (const Setting &s : settings) {
      GVariant *v = nullptr;
      if (settings_wanted)
        v = value_variant(s, values.at(s.key));
      else
        v = s.modes != nullptr ? g_variant_new_strv(s.modes, -1) : g_variant_new("(dd)", s.min, s.max);
      g_variant_builder_add(&out, "{sv}", s.key, v);
    }
    return g_variant_builder_end(&out);
  }

  // The settings of a video source that exists now, or nullptr.
  Values *values_of(const gchar *source) {
    // The count is read anew on each call, so a changed parameter takes effect at once; a missing
    // one or one above 64 leaves no source at all. With a count of 2, "0" and "1" pass and "2"
    // does not. Comparing the number's text with the source refuses "01", which would otherwise
    // get settings of its own beside "1". Call with mutex_ held.
    guint64 n = 0, count = 0;
    const std::string text = store_.get("root.ImageSource.NbrOfSources").value_or("");
    if (!g_ascii_string_to_unsigned(text.c_str(), 10, 0, 64, &count, nullptr) ||
        !g_ascii_string_to_unsigned(source, 10, 0, G_MAXUINT64, &n, nullptr) || n >= count || std::to_string(n) != source)
      return nullptr;
    // A source gets its initial values when first asked for. Its entry stays if the count later
    // drops, so the settings are there again when the source returns.
    auto it = sources_.find(source);
    if (it == sources_.end())
      it = sources_.emplace(source, initial_values()).first;
    return &it->second;
  }

  // Checks every setting given, then sets them all; false (nothing set) with
  // *error when one is refused.
  static bool set(Values &values, GVariant *args, GError **error) {
    g_autoptr(GVariant) given = g_variant_get_child_value(args, 1);
    // Works on a copy, so a refusal halfway through the dictionary leaves the stored values as
    // they were.
    Values next = values;
    GVariantIter iter;
    g_variant_iter_init(&iter, given);
    const gchar *key = nullptr;
    GVariant *raw = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &raw)) {
      // The iterator hands over a reference to each value; taking it here releases it on every
      // pass, the early return included. The key is borrowed from given.
      g_autoptr(GVariant) value = raw;
      const Setting *s = find_setting(key);
      std::string why;
      // The order matters: the unknown key is ruled out before s is dereferenced, and the type is
      // checked before the string or double is read. For Brightness, 100.0 passes, 100.5 is out of
      // range, and an integer 50 is refused for its type.
      if (s == nullptr)
        why = std::string("There is no setting ") + key;
      else if (s->modes != nullptr && !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        why = std::string(key) + " takes a string";
      else if (s->modes == nullptr && !g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
        why = std::string(key) + " takes a double";
      else if (s->modes != nullptr && !is_mode(*s, g_variant_get_string(value, nullptr)))
        why = std::string(key) + " takes none of that value";
      else if (s->modes == nullptr && !(std::isfinite(g_variant_get_double(value)) &&
                                        g_variant_get_double(value) >= s->min && g_variant_get_double(value) <= s->max))
        why = std::string(key) + " is out of its range";
      if (!why.empty()) {
        set_dbus_error(error, peer::invalid_setting_error, why.c_str());
        return false;
      }
      if (s->modes != nullptr)
        next[key].mode = g_variant_get_string(value, nullptr);
      else
        next[key].number = g_variant_get_double(value);
    }
    values = std::move(next);
    return true;
  }

  Camera &camera_;
  ParameterStore &store_;
  std::shared_ptr<ImagingLink> link_;
  std::mutex mutex_; // the bus calls run on the camera's thread, readers on theirs
  // Keyed by the source's token; entries are added by values_of and never removed.
  std::map<std::string, Values> sources_;
};

} // namespace

bool picture_settings(Camera &camera, const std::string &source, PictureSettings *out) {
  auto link = camera.shared<ImagingLink>();
  // Keeps the service from being destroyed between the null check and the end of the read. Code
  // that holds the service's mutex must not take this one, or the two could deadlock.
  std::lock_guard lock(link->mutex);
  return link->service != nullptr && link->service->picture(source, out);
}

std::unique_ptr<Service> make_imaging_service(Camera &camera) { return std::make_unique<ImagingService>(camera); }

} // namespace kivemu
