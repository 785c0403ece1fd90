// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated PTZ head. Pan/tilt and zoom are two groups that move
// independently; a group at rest has a position, a moving group has the
// move's start (time and position), its velocity, its end and, for a move
// to a target, the target. The position is worked out when it is asked for,
// so that nothing runs while the head moves but the one timer that ends
// each move.
#include "ptz.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/dbus_peers.h"
#include "timer.h"

namespace kivemu {
namespace {

namespace peer = kiv::peers::ptz;

// The xml delimiter is needed because the text holds a closing bracket followed by a quote, in
// "a(ssddd)", which would end a plain raw string.
constexpr const char xml[] = R"xml(<node>
  <interface name="com.zemb.PTZ">
    <method name="GetLimits">
      <arg direction="out" type="d" name="pan_min"/>
      <arg direction="out" type="d" name="pan_max"/>
      <arg direction="out" type="d" name="tilt_min"/>
      <arg direction="out" type="d" name="tilt_max"/>
      <arg direction="out" type="d" name="zoom_min"/>
      <arg direction="out" type="d" name="zoom_max"/>
      <arg direction="out" type="u" name="max_presets"/>
    </method>
    <method name="GetStatus">
      <arg direction="out" type="d" name="pan"/>
      <arg direction="out" type="d" name="tilt"/>
      <arg direction="out" type="d" name="zoom"/>
      <arg direction="out" type="s" name="pantilt_status"/>
      <arg direction="out" type="s" name="zoom_status"/>
      <arg direction="out" type="x" name="utc_time"/>
    </method>
    <method name="AbsoluteMove">
      <arg direction="in" type="b" name="pantilt"/>
      <arg direction="in" type="d" name="pan"/>
      <arg direction="in" type="d" name="tilt"/>
      <arg direction="in" type="d" name="pantilt_speed"/>
      <arg direction="in" type="b" name="zoom"/>
      <arg direction="in" type="d" name="zoom_position"/>
      <arg direction="in" type="d" name="zoom_speed"/>
    </method>
    <method name="RelativeMove">
      <arg direction="in" type="b" name="pantilt"/>
      <arg direction="in" type="d" name="pan"/>
      <arg direction="in" type="d" name="tilt"/>
      <arg direction="in" type="d" name="pantilt_speed"/>
      <arg direction="in" type="b" name="zoom"/>
      <arg direction="in" type="d" name="zoom_translation"/>
      <arg direction="in" type="d" name="zoom_speed"/>
    </method>
    <method name="ContinuousMove">
      <arg direction="in" type="b" name="pantilt"/>
      <arg direction="in" type="d" name="pan_velocity"/>
      <arg direction="in" type="d" name="tilt_velocity"/>
      <arg direction="in" type="b" name="zoom"/>
      <arg direction="in" type="d" name="zoom_velocity"/>
      <arg direction="in" type="u" name="timeout_ms"/>
    </method>
    <method name="Stop">
      <arg direction="in" type="b" name="pantilt"/>
      <arg direction="in" type="b" name="zoom"/>
    </method>
    <method name="GetPresets">
      <arg direction="out" type="a(ssddd)" name="presets"/>
    </method>
    <method name="SetPreset">
      <arg direction="in" type="s" name="token"/>
      <arg direction="in" type="s" name="name"/>
      <arg direction="out" type="s" name="token"/>
    </method>
    <method name="GotoPreset">
      <arg direction="in" type="s" name="token"/>
      <arg direction="in" type="d" name="pantilt_speed"/>
      <arg direction="in" type="d" name="zoom_speed"/>
    </method>
    <method name="RemovePreset">
      <arg direction="in" type="s" name="token"/>
    </method>
    <method name="SetHomePosition"/>
    <method name="GotoHomePosition">
      <arg direction="in" type="d" name="pantilt_speed"/>
      <arg direction="in" type="d" name="zoom_speed"/>
    </method>
  </interface>
</node>)xml";

// Pan, tilt, zoom.
using Vector = std::array<double, 3>;
// The widest range an axis can have. read_config narrows it by the camera's limits but never
// widens it.
constexpr Vector space_min = {-1, -1, 0};
constexpr Vector space_max = {1, 1, 1};
constexpr double default_pantilt_speed = 1.0; // generic units per second
constexpr double default_zoom_speed = 0.5;
constexpr guint default_max_presets = 100;

// The two groups of axes: pan/tilt (axes 0 and 1) and zoom (axis 2).
struct Group {
  // The group covers axes first to first + count - 1. move_of and slot tell the groups apart by
  // first being 0.
  size_t first, count;
};
constexpr Group pantilt_group = {0, 2};
constexpr Group zoom_group = {2, 1};

// A head's parameters as they are now.
struct Config {
  // Read afresh for each call, so a changed parameter counts from the next call on, while a move
  // under way keeps the limits copied into its Move.
  Vector min = space_min, max = space_max;
  double pantilt_speed = default_pantilt_speed, zoom_speed = default_zoom_speed;
  guint max_presets = default_max_presets;
  bool absolute_pantilt = false, absolute_zoom = false;
};

// Leaves *out alone on failure, so a caller can put the default there beforehand.
bool number(const ParameterStore &store, const std::string &name, double *out) {
  std::optional<std::string> text = store.get(name);
  if (!text)
    return false;
  gchar *end = nullptr;
  const double v = g_ascii_strtod(text->c_str(), &end);
  // The whole text has to be a finite number: "0.5x" and "inf" are both refused.
  if (end == text->c_str() || *end != '\0' || !std::isfinite(v))
    return false;
  *out = v;
  return true;
}

Config read_config(const ParameterStore &store, guint camera) {
  Config c;
  const std::string limit = "root.PTZ.Limit.L" + std::to_string(camera) + ".";
  static constexpr const char *min_names[] = {"MinPan", "MinTilt", "MinZoom"};
  static constexpr const char *max_names[] = {"MaxPan", "MaxTilt", "MaxZoom"};
  for (size_t axis = 0; axis < 3; ++axis) {
    double lo = space_min[axis], hi = space_max[axis];
    number(store, limit + min_names[axis], &lo);
    number(store, limit + max_names[axis], &hi);
    // A limit outside the space is pulled to its edge, so a MinPan of -3 becomes -1.
    lo = std::clamp(lo, space_min[axis], space_max[axis]);
    hi = std::clamp(hi, space_min[axis], space_max[axis]);
    // Limits the wrong way round are dropped and the axis keeps its full space, since std::clamp
    // needs lo <= hi wherever these are used later. Equal limits are kept and pin the axis to one
    // point.
    if (lo <= hi) {
      c.min[axis] = lo;
      c.max[axis] = hi;
    }
  }
  double v = 0;
  // Speeds of 0 or below keep the default, because travel_us divides by the speed.
  if (number(store, limit + "PanTiltSpeed", &v) && v > 0)
    c.pantilt_speed = v;
  if (number(store, limit + "ZoomSpeed", &v) && v > 0)
    c.zoom_speed = v;
  guint64 presets = 0;
  // Text that is no decimal number from 0 to G_MAXUINT leaves the default. A count of 0 is
  // accepted and means that set_preset creates none.
  if (g_ascii_string_to_unsigned(store.get(limit + "MaxPresets").value_or("").c_str(), 10, 0, G_MAXUINT, &presets,
                                 nullptr))
    c.max_presets = static_cast<guint>(presets);
  const std::string support = "root.PTZ.Support.S" + std::to_string(camera) + ".";
  // Only the exact text "true" sets a flag; "True" or "yes" counts as unset.
  auto flag = [&](const char *name) { return store.get(support + name).value_or("") == "true"; };
  // Pan and tilt move as one group, so an absolute move needs both.
  c.absolute_pantilt = flag("AbsolutePan") && flag("AbsoluteTilt");
  c.absolute_zoom = flag("AbsoluteZoom");
  return c;
}

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// A speed of a move to a target: above 0 (a move at speed 0 never arrives)
// and at most full speed.
bool valid_speed(double s) { return std::isfinite(s) && s > 0 && s <= 1; }

// One group's movement.
struct Move {
  // start and end are instants of the head's clock in microseconds, not wall time, and compare
  // only with values of that clock.
  gint64 start = 0;
  gint64 end = 0;            // the move's last instant
  Vector from{}, velocity{}; // velocity in units per microsecond
  bool to_target = false;
  Vector target{};
  Vector min{}, max{}; // the limits when it started
  // Owned by the move, so it is destroyed when the move is halted or replaced. The callback in arm
  // counts on that, as it uses move_of(g) without a null test.
  Timer timer;
};

// Microseconds to travel distance at speed units per second, kept to a
// range that every later sum can hold.
gint64 travel_us(double distance, double speed) {
  // Rounded up, so any positive distance takes at least 1 microsecond: 0.5 units at 1 unit per
  // second give 500000. The cap below also catches an infinite quotient from a tiny speed.
  const double us = std::ceil(distance / speed * 1e6);
  return static_cast<gint64>(std::min(us, 1e15));
}

class Head {
public:
  // The clock and the mutex belong to the service and are kept by reference, so they must outlive
  // the head.
  Head(Camera &camera, guint number, const std::function<gint64()> &clock, std::mutex &mutex)
      : camera_(camera), number_(number), clock_(clock), mutex_(mutex) {}

  // Where the head points now.
  Vector position_now() const { return position(clock_()); }

  // Runs with the service's mutex held, so the private methods do not lock. As in the other
  // services, nullptr without *error is the empty reply.
  GVariant *call(const MethodCall &call, GError **error) {
    const Config c = read_config(camera_.parameters(), number_);
    const std::string &m = call.method;
    if (m == peer::get_limits)
      return g_variant_new("(ddddddu)", c.min[0], c.max[0], c.min[1], c.max[1], c.min[2], c.max[2], c.max_presets);
    if (m == peer::get_status) {
      // One instant serves the position and both states, so that they agree with each other. The
      // reported time comes from the wall clock instead.
      const gint64 now = clock_();
      const Vector p = position(now);
      return g_variant_new("(dddssx)", p[0], p[1], p[2], status(pantilt_group, now), status(zoom_group, now),
                           g_get_real_time());
    }
    if (m == peer::absolute_move || m == peer::relative_move)
      return move_to(c, m == peer::relative_move, call.args, error);
    if (m == peer::continuous_move)
      return continuous(c, call.args, error);
    if (m == peer::stop) {
      gboolean pt = FALSE, z = FALSE;
      g_variant_get(call.args, "(bb)", &pt, &z);
      const gint64 now = clock_();
      if (pt)
        halt(pantilt_group, now);
      if (z)
        halt(zoom_group, now);
      return nullptr;
    }
    if (m == peer::get_presets)
      return presets_variant();
    if (m == peer::set_preset)
      return set_preset(c, call.args, error);
    if (m == peer::remove_preset) {
      const gchar *token = nullptr;
      g_variant_get(call.args, "(&s)", &token);
      auto it = find_preset(token);
      if (it != presets_.end())
        presets_.erase(it);
      else
        set_dbus_error(error, peer::no_such_preset_error, "There is no such preset");
      return nullptr;
    }
    if (m == peer::set_home_position) {
      // Home may be set while the head moves, and is then the point it is passing; set_preset
      // refuses that.
      home_ = position(clock_());
      has_home_ = true;
      return nullptr;
    }
    // GotoPreset, GotoHomePosition.
    const gchar *token = nullptr;
    // Whatever matched no branch above is taken here, and if it is not GotoPreset its arguments
    // are read as those of GotoHomePosition.
    double pts = 0, zs = 0;
    Vector target{};
    if (m == peer::goto_preset) {
      g_variant_get(call.args, "(&sdd)", &token, &pts, &zs);
      auto it = find_preset(token);
      if (it == presets_.end()) {
        set_dbus_error(error, peer::no_such_preset_error, "There is no such preset");
        return nullptr;
      }
      target = it->second.position;
    } else {
      g_variant_get(call.args, "(dd)", &pts, &zs);
      if (!has_home_) {
        set_dbus_error(error, peer::no_home_position_error, "No home position has been set");
        return nullptr;
      }
      target = home_;
    }
    // Checked before either group starts, so a refused call leaves a move under way alone.
    if (!valid_speed(pts) || !valid_speed(zs)) {
      set_dbus_error(error, peer::invalid_speed_error, "Speeds are above 0 and at most 1");
      return nullptr;
    }
    // A stored position outside limits narrowed since is kept to them.
    for (size_t axis = 0; axis < 3; ++axis)
      target[axis] = std::clamp(target[axis], c.min[axis], c.max[axis]);
    // Both groups leave at the same instant but arrive each in its own time.
    const gint64 now = clock_();
    // The given speed is a fraction of full speed: 0.5 with a PanTiltSpeed of 1.0 makes 0.5 units
    // per second.
    start_to(pantilt_group, now, target, pts * c.pantilt_speed, c);
    start_to(zoom_group, now, target, zs * c.zoom_speed, c);
    return nullptr;
  }

private:
  struct Preset {
    std::string name;
    Vector position;
  };

  // Presets by their token, the number the head gave them.
  using Presets = std::map<guint, Preset>;

  Presets::iterator find_preset(const gchar *token) {
    guint64 n = 0;
    // Text that is no number from 1 up, such as "abc" or "0", is treated like an unknown token.
    // The upper bound makes the cast below exact.
    if (!g_ascii_string_to_unsigned(token, 10, 1, G_MAXUINT, &n, nullptr))
      return presets_.end();
    return presets_.find(static_cast<guint>(n));
  }

  // nullptr while the group is at rest.
  Move *move_of(Group g) const { return g.first == 0 ? pantilt_.get() : zoom_.get(); }
  std::unique_ptr<Move> &slot(Group g) { return g.first == 0 ? pantilt_ : zoom_; }

  // The position of every axis at time t.
  Vector position(gint64 t) const {
    // Starts from the resting values and overwrites the axes of a moving group; rest_ still holds
    // that group's starting point until it is halted.
    Vector p = rest_;
    for (const Move *mv : {pantilt_.get(), zoom_.get()}) {
      if (mv == nullptr)
        continue;
      const Group g = mv == pantilt_.get() ? pantilt_group : zoom_group;
      for (size_t axis = g.first; axis < g.first + g.count; ++axis) {
        // Gives the target itself, since velocity times time could miss it by a rounding error.
        if (mv->to_target && t >= mv->end) {
          p[axis] = mv->target[axis];
          continue;
        }
        // Time is held between the move's start and end, so a late timer does not carry the head
        // further. From 0 at 0.5 units per second, 400000 microseconds in, the axis is at 0.2.
        const gint64 elapsed = std::max<gint64>(std::min(t, mv->end) - mv->start, 0);
        p[axis] =
            std::clamp(mv->from[axis] + mv->velocity[axis] * static_cast<double>(elapsed), mv->min[axis], mv->max[axis]);
      }
    }
    return p;
  }

  bool moving(Group g, gint64 t) {
    // The end itself counts as idle, whether or not the timer has run yet.
    const Move *mv = move_of(g);
    return mv != nullptr && t < mv->end;
  }
  const char *status(Group g, gint64 t) { return moving(g, t) ? peer::status_moving : peer::status_idle; }

  // Ends the group's move where it is at time t.
  void halt(Group g, gint64 t) {
    // Has to be worked out before the move is dropped below, as only the move knows how far the
    // group has come. The other group's axes are left out because it may still be moving.
    const Vector p = position(t);
    for (size_t axis = g.first; axis < g.first + g.count; ++axis)
      rest_[axis] = p[axis];
    slot(g).reset();
  }

  // Starts a move of group g from where it is now; velocity per second.
  void start(Group g, gint64 now, const Vector &velocity, gint64 duration, bool to_target, const Vector &target,
             const Config &c) {
    // Settles an earlier move into rest_ and drops it with its timer, so the new move starts from
    // the present position.
    halt(g, now);
    // Nothing to travel: the group is at its target, or a continuous move has no velocity or no
    // room left. A ContinuousMove at velocity 0 therefore acts as a stop.
    if (duration <= 0) {
      if (to_target)
        for (size_t axis = g.first; axis < g.first + g.count; ++axis)
          rest_[axis] = target[axis];
      return;
    }
    auto mv = std::make_unique<Move>();
    mv->start = now;
    mv->end = now + duration;
    mv->from = rest_;
    // Converted to units per microsecond, to match the elapsed time in position().
    for (size_t axis = 0; axis < 3; ++axis)
      mv->velocity[axis] = velocity[axis] / 1e6;
    mv->to_target = to_target;
    mv->target = target;
    mv->min = c.min;
    mv->max = c.max;
    slot(g) = std::move(mv);
    // Only after the move is in its slot, as arm looks it up there.
    arm(g);
  }

  // The group's timer, for the end of its move on the head's clock.
  void arm(Group g) {
    Move *mv = move_of(g);
    const gint64 left = std::max<gint64>(mv->end - clock_(), 0);
    // Rounded up so that the timer does not fire before the end: 1500 microseconds left make 2 ms.
    // A longer wait than guint can hold is cut short, and the callback arms the timer again.
    const guint ms = static_cast<guint>(std::min<gint64>((left + 999) / 1000, G_MAXUINT32));
    // Fires from the camera's context, outside any call, and so takes the mutex itself.
    mv->timer.start(camera_.context(), ms, [this, g] {
      std::lock_guard lock(mutex_);
      const gint64 now = clock_();
      // The clock can be exchanged by set_clock, so the timer having fired does not prove the move
      // over. halt destroys the Move and with it the timer whose callback this is, so nothing
      // captured may be used after it.
      if (now >= move_of(g)->end)
        halt(g, now);
      else
        arm(g);
    });
  }

  // A straight move of group g to target at speed units per second.
  void start_to(Group g, gint64 now, const Vector &target, double speed, const Config &c) {
    // Both axes of pan/tilt share one straight path. From 0, 0 to 0.3, 0.4 the distance is 0.5; at
    // 1 unit per second that takes 0.5 s, with velocities 0.6 and 0.8, so both arrive together.
    const Vector p = position(now);
    double distance = 0;
    for (size_t axis = g.first; axis < g.first + g.count; ++axis)
      distance += (target[axis] - p[axis]) * (target[axis] - p[axis]);
    distance = std::sqrt(distance);
    const gint64 duration = distance > 0 ? travel_us(distance, speed) : 0;
    Vector velocity{};
    // Derived from the rounded duration rather than from speed, so that the path ends at the
    // target just when the move does.
    for (size_t axis = g.first; axis < g.first + g.count; ++axis)
      velocity[axis] = duration > 0 ? (target[axis] - p[axis]) / (static_cast<double>(duration) / 1e6) : 0;
    start(g, now, velocity, duration, true, target, c);
  }

  // Makes every check before the first start_to, so a request refused for one group moves neither.
  GVariant *move_to(const Config &c, bool relative, GVariant *args, GError **error) {
    gboolean pt = FALSE, z = FALSE;
    double pan = 0, tilt = 0, pts = 0, zoom = 0, zs = 0;
    g_variant_get(args, "(bdddbdd)", &pt, &pan, &tilt, &pts, &z, &zoom, &zs);
    const Vector given = {pan, tilt, zoom};
    const bool groups[] = {pt != FALSE, pt != FALSE, z != FALSE};
    // A relative move is allowed without the absolute support flags.
    if ((pt && !c.absolute_pantilt && !relative) || (z && !c.absolute_zoom && !relative)) {
      set_dbus_error(error, peer::not_supported_error, "The head has no absolute move on that axis");
      return nullptr;
    }
    for (size_t axis = 0; axis < 3; ++axis) {
      // Values for a group that was not asked for are ignored, even when out of range.
      if (!groups[axis])
        continue;
      // An absolute position beyond the limits is an error, whereas a relative move is only
      // checked for the size of its translation.
      const bool ok = relative ? in_range(given[axis], -1, 1) : in_range(given[axis], c.min[axis], c.max[axis]);
      if (!ok) {
        set_dbus_error(error, relative ? peer::invalid_translation_error : peer::invalid_position_error,
                       relative ? "Translations are within -1 and 1" : "The position is beyond the head's limits");
        return nullptr;
      }
    }
    if ((pt && !valid_speed(pts)) || (z && !valid_speed(zs))) {
      set_dbus_error(error, peer::invalid_speed_error, "Speeds are above 0 and at most 1");
      return nullptr;
    }
    const gint64 now = clock_();
    Vector target = given;
    if (relative) {
      // A translation beyond the limits ends at them.
      const Vector p = position(now);
      // From pan 0.8, a translation of 0.5 with a limit of 1 gives the target 1, and the travel
      // time is that of the shortened way.
      for (size_t axis = 0; axis < 3; ++axis)
        target[axis] = std::clamp(p[axis] + given[axis], c.min[axis], c.max[axis]);
    }
    if (pt)
      start_to(pantilt_group, now, target, pts * c.pantilt_speed, c);
    if (z)
      start_to(zoom_group, now, target, zs * c.zoom_speed, c);
    return nullptr;
  }

  GVariant *continuous(const Config &c, GVariant *args, GError **error) {
    gboolean pt = FALSE, z = FALSE;
    double pv = 0, tv = 0, zv = 0;
    guint32 timeout_ms = 0;
    g_variant_get(args, "(bddbdu)", &pt, &pv, &tv, &z, &zv, &timeout_ms);
    // Here 0 is valid and negative values give the direction, unlike the speeds of moves to a
    // target.
    if ((pt && (!in_range(pv, -1, 1) || !in_range(tv, -1, 1))) || (z && !in_range(zv, -1, 1))) {
      set_dbus_error(error, peer::invalid_velocity_error, "Velocities are within -1 and 1");
      return nullptr;
    }
    const gint64 now = clock_();
    // Stays right for zoom after pan/tilt has been started below, as start changes only its own
    // group's axes.
    const Vector p = position(now);
    const Vector velocity = {pv * c.pantilt_speed, tv * c.pantilt_speed, zv * c.zoom_speed};
    for (Group g : {pantilt_group, zoom_group}) {
      if (!(g.first == 0 ? pt : z))
        continue;
      // The move lasts until every moving axis is at its limit, or its time-out.
      gint64 duration = 0;
      // The slowest axis decides. From 0, 0 with limits of 1 and full speed 1.0, velocities 1 and
      // 0.5 need 1 s and 2 s; the move lasts 2 s and position() holds pan at its limit for the
      // second half.
      for (size_t axis = g.first; axis < g.first + g.count; ++axis) {
        const double v = velocity[axis];
        // An axis at velocity 0 would divide by zero. One already at the limit it heads for adds
        // 0.
        if (v != 0)
          duration = std::max(duration, travel_us(v > 0 ? c.max[axis] - p[axis] : p[axis] - c.min[axis], std::abs(v)));
      }
      // A time-out of 0 means none, and a time-out can only shorten the move. The cast comes
      // before the product, as 5000000 ms times 1000 no longer fits 32 bits.
      if (timeout_ms > 0)
        duration = std::min<gint64>(duration, static_cast<gint64>(timeout_ms) * 1000);
      // The empty target is never read, because to_target is false.
      start(g, now, velocity, duration, false, {}, c);
    }
    return nullptr;
  }

  GVariant *presets_variant() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ssddd)"));
    // Listed by number, not as text, so preset 2 comes before preset 10.
    for (const auto &[token, preset] : presets_)
      g_variant_builder_add(&b, "(ssddd)", std::to_string(token).c_str(), preset.name.c_str(), preset.position[0],
                            preset.position[1], preset.position[2]);
    return g_variant_new("(@a(ssddd))", g_variant_builder_end(&b));
  }

  GVariant *set_preset(const Config &c, GVariant *args, GError **error) {
    const gchar *token = nullptr, *name = nullptr;
    g_variant_get(args, "(&s&s)", &token, &name);
    // An empty token asks for a new preset, with it left at end(); any other token must name an
    // existing one, which is overwritten.
    auto it = *token != '\0' ? find_preset(token) : presets_.end();
    if (*token != '\0' && it == presets_.end()) {
      set_dbus_error(error, peer::no_such_preset_error, "There is no such preset");
      return nullptr;
    }
    // Counts characters, not bytes, so accented letters count once.
    if (g_utf8_strlen(name, -1) > static_cast<glong>(peer::preset_name_max)) {
      set_dbus_error(error, peer::invalid_preset_name_error, "The preset name is too long");
      return nullptr;
    }
    for (const auto &[other, preset] : presets_) {
      // The preset being overwritten is passed over, so it can be saved again under its own name.
      if ((it == presets_.end() || other != it->first) && *name != '\0' && preset.name == name) {
        set_dbus_error(error, peer::preset_exists_error, "Another preset has that name");
        return nullptr;
      }
    }
    const gint64 now = clock_();
    // A preset stores all three axes, so both groups have to be at rest.
    if (moving(pantilt_group, now) || moving(zoom_group, now)) {
      set_dbus_error(error, peer::moving_error, "The head is moving");
      return nullptr;
    }
    // The maximum concerns new presets only: after MaxPresets is lowered, the existing ones can
    // still be overwritten.
    if (it == presets_.end()) {
      if (presets_.size() >= c.max_presets) {
        set_dbus_error(error, peer::too_many_presets_error, "The head keeps no more presets");
        return nullptr;
      }
      // Tokens are never reused, so that a removed preset's token stays unknown.
      const guint fresh = next_preset_++;
      // A preset without a name is called by its token, such as "3". The position is filled in
      // below for new and old presets alike.
      it = presets_.emplace(fresh, Preset{*name != '\0' ? name : std::to_string(fresh), {}}).first;
    } else if (*name != '\0') {
      // An empty name keeps the one the preset has.
      it->second.name = name;
    }
    it->second.position = position(now);
    return g_variant_new("(s)", std::to_string(it->first).c_str());
  }

  Camera &camera_;
  guint number_;
  // Refers to the service's own function object, so a clock set there reaches every head at once.
  const std::function<gint64()> &clock_;
  std::mutex &mutex_; // the service's: calls, timers and readers from other threads
  // For a group at rest its position; for a moving one, where the move began.
  Vector rest_ = {0, 0, 0};
  std::unique_ptr<Move> pantilt_, zoom_;
  Presets presets_;
  // Starts at the lowest number find_preset accepts.
  guint next_preset_ = 1;
  Vector home_{};
  bool has_home_ = false;
};

class PtzService;

// The camera's PTZ service while it lives, for the streams and the tests.
struct PtzLink {
  // Held for as long as service is used, so the service cannot finish its destructor meanwhile. It
  // is taken before the service's own mutex, never while holding that.
  std::mutex mutex;
  PtzService *service = nullptr;
};

// The camera count, as root.PTZ.NbrOfCameras gives it.
guint head_count(const ParameterStore &store) {
  guint64 n = 0;
  // Anything but a number from 0 to 16 gives no heads at all; 17 is not cut down to 16.
  if (!g_ascii_string_to_unsigned(store.get("root.PTZ.NbrOfCameras").value_or("").c_str(), 10, 0, 16, &n, nullptr))
    return 0;
  return static_cast<guint>(n);
}

// Owns the heads, one to an object path, and the clock and mutex they share. Bus calls come in
// through call_method, readers on other threads through the PtzLink.
class PtzService : public Service {
public:
  explicit PtzService(Camera &camera) : link_(camera.shared<PtzLink>()) {
    reset_clock();
    // The count is read once, so a later change of the parameter adds or removes no head. Heads
    // are numbered from 1.
    for (guint i = 1, n = head_count(camera.parameters()); i <= n; ++i)
      heads_[peer::object_path_prefix + std::to_string(i)] = std::make_unique<Head>(camera, i, clock_, mutex_);
    // Made known last, once the heads are complete.
    std::lock_guard lock(link_->mutex);
    link_->service = this;
  }
  ~PtzService() override {
    // Unlinked in the destructor's body, before any member is destroyed; a reader holding the
    // link's mutex finishes first.
    std::lock_guard lock(link_->mutex);
    link_->service = nullptr;
  }

  const char *bus_name() const override { return peer::bus_name; }
  const char *node_xml() const override { return xml; }
  std::vector<std::string> object_paths() const override {
    std::vector<std::string> paths;
    for (const auto &[path, head] : heads_)
      paths.push_back(path);
    return paths;
  }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    std::lock_guard lock(mutex_);
    // at() throws for an unknown path, so calls must come only for the paths object_paths() gives.
    return heads_.at(call.object_path)->call(call, error);
  }

  bool position(guint head, Vector *out) {
    std::lock_guard lock(mutex_);
    auto it = heads_.find(peer::object_path_prefix + std::to_string(head));
    if (it == heads_.end())
      return false;
    *out = it->second->position_now();
    return true;
  }

  // An empty function brings back the monotonic clock. Moves under way keep their start and end,
  // which are then read against the new clock, and timers already running are not set anew.
  void set_clock(std::function<gint64()> clock) {
    std::lock_guard lock(mutex_);
    if (clock)
      clock_ = std::move(clock);
    else
      reset_clock();
  }

private:
  void reset_clock() {
    clock_ = [] { return g_get_monotonic_time(); };
  }

  std::shared_ptr<PtzLink> link_;
  // Guards the heads and the clock: the bus calls and the move timers run
  // on the camera's thread, the streams read positions from theirs.
  std::mutex mutex_;
  // Declared before heads_, as is mutex_: members are destroyed in reverse order, and the heads
  // refer to both.
  std::function<gint64()> clock_;
  std::map<std::string, std::unique_ptr<Head>> heads_;
};

} // namespace

void set_ptz_clock(Camera &camera, std::function<gint64()> clock) {
  // The lambda takes its variables by reference, so it must have run before this function returns.
  camera.run_sync([&] {
    auto link = camera.shared<PtzLink>();
    std::lock_guard lock(link->mutex);
    // Without a living service the clock is dropped and nothing happens.
    if (link->service != nullptr)
      link->service->set_clock(std::move(clock));
  });
}

bool ptz_position(Camera &camera, guint head, double *pan, double *tilt, double *zoom) {
  auto link = camera.shared<PtzLink>();
  // Held during the position call as well, which keeps the service alive until the answer is
  // there.
  std::lock_guard lock(link->mutex);
  Vector p{};
  // On false, for want of a service or of a head with that number, the outputs keep their values.
  if (link->service == nullptr || !link->service->position(head, &p))
    return false;
  *pan = p[0];
  *tilt = p[1];
  *zoom = p[2];
  return true;
}

std::unique_ptr<Service> make_ptz_service(Camera &camera) { return std::make_unique<PtzService>(camera); }

} // namespace kivemu
