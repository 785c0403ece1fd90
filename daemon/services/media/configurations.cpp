// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's configuration lists: the video source and the video
// encoder configurations.
#include "services/context.h"
#include "kivutil.h"
#include "services/media/media.h"
#include "onvifdH.h"
#include "services/media/configuration.h"

using namespace kivd;

using media::Media;

namespace {

// Answers with every configuration of the map, copied into one array in the
// request's context.
template <typename T, typename Response>
int answer_configurations(struct soap *soap, const std::map<std::string, T *> &configurations, Response *response) {
  size_t n = configurations.size(), i = 0;
  auto *list = services::context_array<T>(soap, n);
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  for (const auto &[token, c] : configurations)
    list[i++] = *c;
  response->__sizeConfigurations = static_cast<int>(n);
  response->Configurations = list;
  return SOAP_OK;
}

} // namespace

int __trt__GetVideoSourceConfigurations(struct soap *soap, struct _trt__GetVideoSourceConfigurations *,
                                        struct _trt__GetVideoSourceConfigurationsResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  return answer_configurations(soap, media->sources(), response);
}

int __trt__GetVideoEncoderConfigurations(struct soap *soap, struct _trt__GetVideoEncoderConfigurations *,
                                         struct _trt__GetVideoEncoderConfigurationsResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  return answer_configurations(soap, media->encoders(), response);
}
