/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated camera's picture: a still test scene seen through a video
// source's view (its PTZ head and imaging settings), with the time, a name
// and the head's position written on it. The streams and the snapshots show
// the same picture: the streams through the source element registered here,
// the snapshots by asking a scene for its frame.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/holders.h"
#include "parameter_store.h"

namespace kivemu {

// What a video source looks at now: where its PTZ head points (the generic
// spaces: pan and tilt -1 to 1, zoom 0 to 1) and its imaging settings (0 to
// 100, 50 leaves the picture as it is).
struct SourceView {
  bool has_head = false;
  double pan = 0, tilt = 0, zoom = 0;
  double brightness = 50, contrast = 50, saturation = 50;
  bool operator==(const SourceView &) const = default;
};

// The part of the scene (a frame of width x height) a view shows, in
// pixels cut from each side: without a head the whole scene, with one a
// window of half the scene at zoom 0 down to an eighth at zoom 1, moved
// across the scene by pan (right) and tilt (up).
struct Crop {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Crop &) const = default;
};
Crop view_crop(const SourceView &view, int width, int height);

namespace detail {
inline void unref_buffer(GstBuffer *b) noexcept { gst_buffer_unref(b); }
} // namespace detail
using buffer_holder = kiv::holder<GstBuffer, detail::unref_buffer>;

// One picture of a given size and name: I420 frames of the scene (colour
// bars that differ across and down) as the view shows it, the window of
// view_crop drawn straight at the frame's size and the imaging settings
// applied to the scene's colours, with the time (to the second), the name
// and the head's position in a shaded box at the top left. A frame is drawn
// only when what it shows changes (the view, or the clock's second); every
// caller shares it. Safe from any thread.
class Scene {
public:
  Scene(std::string name, int width, int height);
  Scene(const Scene &) = delete;
  Scene &operator=(const Scene &) = delete;

  const std::string &name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void set_view(const SourceView &view);
  // The frame to show now: a new reference to a buffer nobody writes to;
  // *number, when given, is its number (1 for the first drawn).
  buffer_holder frame(guint64 *number = nullptr);

  // The frame to show now as encode makes it of the frame (a JPEG): made
  // once per frame and key (the quality) however many callers ask at once,
  // who wait for the first one's.
  struct Encoded {
    std::vector<guint8> data;
    std::string error; // why data is empty
  };
  std::shared_ptr<const Encoded> encoded(int key, const std::function<Encoded(GstBuffer *frame)> &encode);

private:
  std::mutex mutex_;
  const std::string name_;
  const int width_, height_;
  const std::string text_name_; // the name as the text shows it
  SourceView view_;
  bool have_frame_ = false;
  SourceView shown_view_;
  gint64 shown_second_ = 0;
  buffer_holder frame_;
  guint64 number_ = 0;
  // The encodings of frame number_ (older ones are dropped), by key.
  std::map<int, std::pair<guint64, std::shared_future<std::shared_ptr<const Encoded>>>> encodings_;
};

// The scenes of the playing streams by profile token, which the snapshots
// take their pictures from: the stream server adds a stream's scene when it
// plays and removes it when it ends. Safe from any thread.
class PlayingScenes {
public:
  void add(const std::string &token, std::shared_ptr<Scene> scene);
  void remove(const Scene *scene);
  // A playing scene of the profile with this size, or nullptr.
  std::shared_ptr<Scene> find(const std::string &token, int width, int height) const;

private:
  mutable std::mutex mutex_;
  std::multimap<std::string, std::shared_ptr<Scene>> scenes_;
};

// A profile's picture: the name written on it (root.Media.Profile.<token>.Name,
// the token when that is empty) and the video source whose view it shows
// (its video source configuration's SourceToken; empty when it names none).
std::string profile_name(const ParameterStore &parameters, const std::string &token);
std::string profile_source(const ParameterStore &parameters, const std::string &token);
// The profile whose picture bears this name (root.Media.Profile.<token>.Name,
// or the token of a profile without one; the first by token when several
// do): its token and its video source token (empty when it names none).
// False when no profile has that name.
bool find_profile_named(const ParameterStore &parameters, const std::string &name, std::string *token,
                        std::string *source);

// The source element of the streams, "kivemuscene": a live source of the
// frames of the scene attached to it (scene_source_attach), at the size and
// rate of its caps (I420), time-stamped by their number. Registered once in
// the process; false with *error set when GStreamer refuses.
bool register_scene_source(std::string *error);
// The element's factory name, for pipeline descriptions.
inline constexpr const char scene_source_name[] = "kivemuscene";
// Gives the scene to a kivemuscene element before it starts; its caps must
// have the scene's size.
void scene_source_attach(GstElement *element, std::shared_ptr<Scene> scene);

} // namespace kivemu
