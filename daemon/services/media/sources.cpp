// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's video sources: the camera's image sources, source n
// (from 0) as video source "n".
#include <string>

#include "camera/camera.h"
#include "services/context.h"
#include "kivutil.h"
#include "services/media/media.h"
#include "onvifdH.h"

using namespace kivd;

// Tokens are the positions in the camera's list, so they stay the same only as long as the camera
// reports its sources in the same order. The response is filled in last: a failure on the way
// leaves it as it came.
int __trt__GetVideoSources(struct soap *soap, struct _trt__GetVideoSources *,
                           struct _trt__GetVideoSourcesResponse *response) {
  std::optional<std::vector<camera::VideoSource>> camera_sources = camera::video_sources();
  if (!camera_sources.has_value()) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The video sources cannot be read");
    return SOAP_FAULT;
  }
  size_t count = camera_sources->size();
  // With no sources the answer is a success with an empty list, and nothing is allocated.
  if (count == 0)
    return SOAP_OK;
  auto *sources = services::context_array<tt__VideoSource>(soap, count);
  // One block holds the resolutions of all the sources. Source i points at element i of it, so
  // both arrays must last until the response has been written, which is why they are allocated on
  // the soap context.
  auto *resolutions = services::context_array<tt__VideoResolution>(soap, count);
  if (sources == nullptr || resolutions == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < count; i++) {
    const camera::VideoSource &s = (*camera_sources)[i];
    // The second source, i = 1, gets the token "1". The assignment inside the test catches a
    // failed copy at once.
    if ((sources[i].token = xsoap_strdup(soap, std::to_string(i).c_str())) == nullptr)
      return soap->error = SOAP_EOM;
    sources[i].Framerate = s.framerate;
    resolutions[i].Width = s.width;
    resolutions[i].Height = s.height;
    sources[i].Resolution = &resolutions[i];
  }
  response->__sizeVideoSources = static_cast<int>(count);
  response->VideoSources = sources;
  return SOAP_OK;
}
