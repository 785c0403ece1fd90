/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The one way from the daemon to the camera's services on the bus: one
// connection of its own, one time-out, the camera's error names read in one
// table. The camera model reads and follows the camera through it, and every
// live call (the head's position, a snapshot, a key frame, the event system)
// goes through it; the services turn its replies into answers and faults.
//
// A call blocks its thread until the camera answers, so it never runs on an
// event loop: a call made on a thread marked as one is reported (a critical
// in the log, which the suites fail on) and made all the same.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "holders.h"

namespace kivd::camera::link {

// How long any call to the camera may take.
inline constexpr int timeout_ms = 10000;

// Why a call failed. Every error the camera's services answer with has its
// value here, read from its D-Bus name in one table (link.cpp).
enum class Error {
  none,
  unreachable, // no bus, or no such service on it
  no_reply,    // it did not answer in time
  bad_reply,   // it answered with something other than what was asked
  other,       // an error of a name the table does not hold
  // the parameter service
  no_such_parameter,
  refused,
  group_exists,
  not_growable,
  unknown_key,
  family_full,
  fixed_group,
  no_such_group,
  // the PTZ head
  invalid_position,
  invalid_translation,
  invalid_velocity,
  invalid_speed,
  not_supported,
  no_such_preset,
  preset_exists,
  invalid_preset_name,
  too_many_presets,
  moving,
  no_home_position,
  // the imaging settings
  no_such_source,
  invalid_setting,
  // the still pictures
  invalid_size,
  picture_failed,
  // the streams
  no_such_profile,
  // the system operations
  no_such_log,
};

struct Reply {
  kiv::variant_unique value; // the reply tuple; nullptr when the call failed
  Error error = Error::none;
  std::string message; // the camera's own text of its error, or GIO's

  explicit operator bool() const { return value != nullptr; }
};

// Opens the connection and the thread that delivers the camera's signals,
// on first use; both live as long as the process. False (logged once) when
// there is no bus: calls then fail as unreachable.
bool start();
// Ends the thread and joins it; the next use of the link starts it again
// (the connection stays). Called once nothing calls the camera any more.
void stop();

// Calls method of interface at path of bus_name with args (a floating
// reference, or nullptr for none) and waits for a reply of reply_type.
Reply call(const char *bus_name, const char *path, const char *interface, const char *method, GVariant *args,
           const char *reply_type);

// Subscribes to a signal of the camera, for the process's lifetime;
// callback runs on the link's own thread, in the order the signals were
// sent. 0 when none could be made. An immediate callback runs as the signal is read
// off the connection (on GDBus's own thread, before anything queued on the
// link's thread): it must be quick and must not block.
using SignalCallback = std::function<void(GVariant *parameters)>;
unsigned subscribe(const char *bus_name, const char *interface, const char *signal, SignalCallback callback,
                   bool immediate = false);
// Called on the link's thread whenever the owner of bus_name changes (the
// service started, stopped or restarted), with whether it now has one.
unsigned watch_owner(const char *bus_name, std::function<void(bool has_owner)> callback);

// Whether the service at bus_name/path declares signal in its interface
// (from its introspection data); false also when it cannot be asked.
bool declares_signal(const char *bus_name, const char *path, const char *interface, const char *signal);

// Runs fn on the link's thread (where blocking calls are allowed), later;
// repeat runs it there every interval_s seconds.
void defer(std::function<void()> fn);
void repeat(unsigned interval_s, std::function<void()> fn);

// ---- The check that event loops do not block ----

// Marks the calling thread as an event loop for as long as it runs.
void mark_event_loop_thread();
bool on_event_loop_thread();
// Whether the calling thread is inside a blocking call that was looked at
// already (call(), or a Blocking scope).
bool in_call();
// Looks at a blocking call to the camera (check_may_block) for as long as
// it lives, so that nothing inside it is reported again.
class Blocking {
public:
  explicit Blocking(const char *what);
  ~Blocking();
  Blocking(const Blocking &) = delete;
  Blocking &operator=(const Blocking &) = delete;

private:
  bool was_;
};
// While one lives, the calling thread's blocking calls are not reported:
// the model reading on an event loop what a change made it lack, in the
// moment before its requests went to workers.
class Excused {
public:
  Excused();
  ~Excused();
  Excused(const Excused &) = delete;
  Excused &operator=(const Excused &) = delete;

private:
  bool was_;
};
// Reports a blocking call to the camera (what, in the log) made on an event
// loop; nothing elsewhere. Every blocking way to the camera, those through
// the library included, passes here first.
void check_may_block(const char *what);

} // namespace kivd::camera::link
