/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media configuration as the media service's operations read it: the
// profiles, and the video source and encoder configurations they hold.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera_params.h"
#include "onvifdH.h"

namespace media {

struct Profile {
  std::string token, name, source, encoder, path;
};

// The media configuration as the camera describes it, its records built in
// the request's context. error is set when it cannot be read or describes
// something the camera cannot stand behind.
class Media {
public:
  explicit Media(struct soap *soap);

  bool failed() const { return error_; }
  const std::vector<Profile> &profiles() const { return profiles_; }
  const Profile *find(const char *token) const;
  // The profile record (context) of p.
  tt__Profile *profile(const Profile &p) const;
  const std::map<std::string, tt__VideoSourceConfiguration *> &sources() const { return sources_; }
  const std::map<std::string, tt__VideoEncoderConfiguration *> &encoders() const { return encoders_; }

private:
  bool load_source(const camera::Values &v, const std::string &token);
  bool load_encoder(const camera::Values &v, const std::string &token);

  struct soap *soap_;
  bool error_ = true;
  std::vector<Profile> profiles_;
  std::vector<std::string> source_tokens_, encoder_tokens_;
  std::map<std::string, tt__VideoSourceConfiguration *> sources_;
  std::map<std::string, tt__VideoEncoderConfiguration *> encoders_;
};

// Starts a media operation: checks the credentials, then reads the media
// configuration into media. SOAP_OK, or the code of the fault it built.
int begin_media_operation(struct soap *soap, std::optional<Media> &media);
// Starts an operation on one profile: as begin_media_operation, then finds
// the profile of token (the NoProfile fault when there is none).
int begin_profile_operation(struct soap *soap, std::optional<Media> &media, const char *token, const Profile *&profile);
// The generic fault for a media configuration that cannot be read.
int media_unreadable(struct soap *soap);

} // namespace media
