/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the camera model holds besides parameter values: what the library
// derives from the camera (its PTZ cameras and their moves), the heads'
// limits, and the imaging settings and options of every video source. Read
// with the model (on the link's thread) and from memory afterwards; while
// the model does not follow the camera, each read asks the camera.
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "holders.h"
#include "camera/link.h"

namespace kivd::camera::facts {

// Subscribes to the imaging settings' change signal.
void start();
// Reads everything again (blocks: the link's thread, or a worker).
void read();

struct PtzLimits {
  double pan_min, pan_max, tilt_min, tilt_max, zoom_min, zoom_max;
  unsigned max_presets;
};

struct Ptz {
  bool disabled = true; // the camera has no PTZ camera it may use
  int cameras = 0;
  std::vector<bool> usable; // per node n at n - 1
  bool absolute_pantilt = false, absolute_zoom = false;
  // Per node n at n - 1: its limits, or the error its head answered.
  struct Head {
    std::optional<PtzLimits> limits;
    link::Error error = link::Error::none;
  };
  std::vector<Head> heads;
};
std::shared_ptr<const Ptz> ptz();

// The camera's inputs and outputs as the library gives them: how many relay
// outputs and digital inputs it counts, whether it has audio, and each
// relay's options and settings and each input's idle state (enumerations as
// the schema's values, tt:RelayMode and friends).
struct Relay {
  std::string token;
  std::vector<int> modes;
  std::optional<std::string> delay_times;
  std::optional<bool> discrete;
  // Its settings; a relay whose parameters are incomplete has none.
  struct Settings {
    int mode = 0;
    std::string delay_time;
    int idle_state = 0;
  };
  std::optional<Settings> settings;
};
struct Input {
  std::string token;
  std::optional<int> idle_state; // none when it cannot be read
};
struct Io {
  int relay_outputs = 0, digital_inputs = 0;
  bool audio = false;
  std::vector<Relay> relays; // every output the library lists options for
  std::vector<Input> inputs;
  // The library's options record of every input (borrowed, constant);
  // nullptr when it gives none.
  const struct tt__DigitalInputOptions *input_options = nullptr;
};
std::shared_ptr<const Io> io();
// The relays or inputs were configured by the daemon: read them again now
// (a worker's thread).
void io_written();

// The imaging settings of a video source by their keys (the imaging
// service's on the bus): numbers and modes.
struct ImagingSettings {
  std::map<std::string, double> numbers;
  std::map<std::string, std::string> modes;
};
// Their options: each number's range, each mode's values.
struct ImagingOptions {
  std::map<std::string, std::pair<double, double>> ranges;
  std::map<std::string, std::vector<std::string>> modes;
};
// A record held (shared, never changed), or the camera's error.
template <typename T>
struct Held {
  std::shared_ptr<const T> value;
  link::Error error = link::Error::none;
  std::string message;
  explicit operator bool() const { return value != nullptr; }
};
// The settings and options of source; the camera's error when it has no
// such source or did not answer.
Held<ImagingSettings> imaging_settings(const char *source);
Held<ImagingOptions> imaging_options(const char *source);
// Settings the daemon set and the camera accepted: read again now.
void imaging_written(const char *source);

} // namespace kivd::camera::facts
