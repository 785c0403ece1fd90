/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media configuration as the media service's operations answer it: the
// camera model's configuration with its records, built in the request's
// context. Profiles that hold the same configuration share its record.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "camera.h"
#include "onvifdH.h"

namespace media {

class Media {
public:
  // The records of every configuration of media, in the context; failed()
  // when out of memory.
  Media(struct soap *soap, camera::MediaConfiguration media);

  bool failed() const { return failed_; }
  const camera::MediaConfiguration &configuration() const { return media_; }
  // The profile record (context) of p, a profile of this configuration;
  // nullptr when out of memory.
  tt__Profile *profile(const camera::Profile &p) const;
  const std::map<std::string, tt__VideoSourceConfiguration *> &sources() const { return sources_; }
  const std::map<std::string, tt__VideoEncoderConfiguration *> &encoders() const { return encoders_; }

private:
  struct soap *soap_;
  camera::MediaConfiguration media_;
  bool failed_ = false;
  std::map<std::string, tt__VideoSourceConfiguration *> sources_;
  std::map<std::string, tt__VideoEncoderConfiguration *> encoders_;
};

// Starts a media operation: checks the credentials, then reads the media
// configuration into media. SOAP_OK, or the code of the fault it built.
int begin_media_operation(struct soap *soap, std::optional<Media> &media);
// Starts an operation on one profile: as begin_media_operation, then finds
// the profile of token (the NoProfile fault when there is none).
int begin_profile_operation(struct soap *soap, std::optional<Media> &media, const char *token,
                            const camera::Profile *&profile);
// The PTZ configuration record (context) of profile p of media where it has
// one that the camera may use; nullptr otherwise (services/media/ptz.cpp).
tt__PTZConfiguration *ptz_configuration(struct soap *soap, const camera::MediaConfiguration &media,
                                        const camera::Profile &p);
// The generic fault for a media configuration that cannot be read.
int media_unreadable(struct soap *soap);

} // namespace media
