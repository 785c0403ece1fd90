/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated camera's still pictures (kiv::peers::snapshot): the picture
// a profile's stream shows, as JPEG.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera.h"
#include "parameter_store.h"
#include "scene.h"

namespace kivemu {

// The pictures behind the service. A title is a profile's name (what the
// daemon asks with): the picture is that profile's scene as its video
// source's view shows it now, at the size asked for, taken from the
// playing stream of the profile when one plays at that size, otherwise from
// a scene kept for the profile and size (made on first use; the last few
// are kept). A title no profile has shows the whole scene with neutral
// settings and the title on it. Safe from any thread.
class Snapshots {
public:
  Snapshots();
  Snapshots(const Snapshots &) = delete;
  Snapshots &operator=(const Snapshots &) = delete;

  // The camera's parameters (the profiles) and what each video source
  // looks at (as StreamServer::Options::view); until they are given, every
  // title is one no profile has. The parameters outlive every take().
  void serve(ParameterStore &parameters, std::function<SourceView(const std::string &source)> view);
  // Where the stream server shows the scenes of its playing streams
  // (StreamServer::Options::playing).
  const std::shared_ptr<PlayingScenes> &playing() const { return playing_; }

  // One JPEG of width x height at quality 0 to 100; empty with *why set
  // when it cannot be made.
  std::vector<guint8> take(const std::string &title, int width, int height, int quality, std::string *why);
  // How many scenes are kept for pictures of streams that do not play.
  size_t kept() const;

private:
  std::shared_ptr<Scene> kept_scene(const std::string &title, int width, int height);

  const std::shared_ptr<PlayingScenes> playing_;
  mutable std::mutex mutex_;
  ParameterStore *parameters_ = nullptr;
  std::function<SourceView(const std::string &)> view_;
  std::list<std::shared_ptr<Scene>> kept_; // the most recently used first
};

// The service: calls are answered from a pool of threads, several at once.
// nullptr with *error set when GStreamer cannot start.
std::unique_ptr<Service> make_snapshot_service(std::shared_ptr<Snapshots> snapshots, std::string *error);
// The same over pictures of its own, which know no profile: every picture
// is of the whole scene with the title on it.
std::unique_ptr<Service> make_snapshot_service(std::string *error);

} // namespace kivemu
