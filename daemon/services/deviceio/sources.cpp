// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service's video and audio sources: the tokens of the
// device's physical inputs, the same the media services list.
#include <string>

#include "camera/camera.h"
#include "camera/facts.h"
#include "core/operations.h"
#include "services/context.h"
#include "services/deviceio/deviceio.h"
#include "services/media/media.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

// The tokens "0" to count-1 into the response's list.
int tokens(struct soap *soap, int count, int *size, char ***list) {
  // A count of 0 allocates nothing and is answered as a null list of size 0, so a null pointer
  // means out of memory only when the count is above 0.
  char **out = count > 0 ? services::context_array<char *>(soap, static_cast<size_t>(count)) : nullptr;
  if (count > 0 && out == nullptr)
    return soap->error = SOAP_EOM;
  // Each number's text is a temporary that ends with the statement, so it is copied into the soap
  // context. A count of 2 gives the tokens "0" and "1".
  for (int i = 0; i < count; i++)
    if ((out[i] = xsoap_strdup(soap, std::to_string(i).c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  *size = count;
  *list = out;
  return SOAP_OK;
}

} // namespace

namespace kivd::deviceio {

std::optional<int> video_source_count() { return camera::video_source_count(); }

// The count is 1 only when the model has audio and the media service's table both lists
// GetAudioSources and marks it as served. Otherwise it is 0, so the one token ever listed is "0".
int audio_source_count() {
  const core::operation *media_audio = operations::find(media::ns, "GetAudioSources");
  return camera::facts::io()->audio && media_audio != nullptr && media_audio->served ? 1 : 0;
}

} // namespace kivd::deviceio

int __tmd__GetVideoSources(struct soap *soap, struct _tmd__GetVideoSources *,
                           struct _tmd__GetVideoSourcesResponse *response) {
  std::optional<int> count = deviceio::video_source_count();
  // No value means the count could not be read, which is a fault. A count of 0 is a valid answer
  // and gives an empty list.
  if (!count.has_value()) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The video sources cannot be read");
    return SOAP_FAULT;
  }
  return tokens(soap, *count, &response->__sizeToken, &response->Token);
}

int __tmd__GetAudioSources(struct soap *soap, struct _tmd__GetAudioSources *,
                           struct _tmd__GetAudioSourcesResponse *response) {
  return tokens(soap, deviceio::audio_source_count(), &response->__sizeToken, &response->Token);
}
