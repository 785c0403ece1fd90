// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera model's image sources.
#include "camera/camera.h"
#include "holders.h"
#include "kivutil.h"
#include "camera/parameters.h"

namespace kivd::camera {

// Reads how many image sources the camera has, then the resolution and frame rate of each. The
// count is held to 0 to max_video_sources, which also bounds the vectors built from it.
std::optional<int> video_source_count() {
  Values v({param::source_count});
  int count = 0;
  if (!parse_int(v.get(param::source_count), 0, max_video_sources, &count))
    return std::nullopt;
  return count;
}

std::optional<std::vector<VideoSource>> video_sources() {
  std::optional<int> count = video_source_count();
  if (!count.has_value())
    return std::nullopt;
  std::vector<VideoSource> sources(*count);
  // No sources is a valid answer, unlike nullopt.
  if (*count == 0)
    return sources;
  // One round trip to the parameter service for every source's values.
  std::vector<std::string> names;
  for (unsigned i = 0; i < sources.size(); i++) {
    names.push_back(param::source_resolution(i));
    names.push_back(param::source_framerate(i));
  }
  Values v(names);
  if (!v.ok())
    return std::nullopt;
  // Source i has its names at 2i and 2i + 1, so source 1 uses entries 2 and 3. One bad value fails
  // the whole list.
  for (unsigned i = 0; i < sources.size(); i++)
    if (!parse_resolution(v.get(names[2 * i]), &sources[i].width, &sources[i].height) ||
        !parse_framerate(v.get(names[2 * i + 1]), &sources[i].framerate))
      return std::nullopt;
  return sources;
}

} // namespace kivd::camera
