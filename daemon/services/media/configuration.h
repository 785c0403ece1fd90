/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media configuration as the media service's operations answer it: the
// camera model's configuration with its records, built in the request's
// context. Profiles that hold the same configuration share its record.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "camera/camera.h"
#include "onvifdH.h"

namespace kivd::media {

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

// The camera model's encodings and H.264 profiles as the schema's
// enumerations, by their names (media_names.h); a camera value always has
// its schema value.
tt__VideoEncoding encoding(struct soap *soap, camera::Encoding e);
tt__H264Profile h264_profile(struct soap *soap, camera::H264Profile p);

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

// The encoder configuration of token (the NoConfig fault when there is none)
// and the options of the source it is seen through.
int find_encoder(struct soap *soap, const Media &media, const char *token,
                 const camera::VideoEncoderConfiguration *&encoder, camera::EncoderOptions &options);
// A client's change of an encoder configuration, in the numbers of its
// request (the media service's and media2's records alike): what it leaves
// out keeps the configuration's value, and H.264 settings new to the
// configuration start at a GOV length of 32 and the Main profile.
struct EncoderChange {
  const char *token = nullptr;
  const char *name = nullptr;
  const char *encoding = nullptr; // the schema's name: "H264", "JPEG", ...
  std::optional<std::pair<int, int>> resolution;
  float quality = 0;
  struct Rate {
    float frame_rate_limit;
    std::optional<int> encoding_interval;
    int bitrate_limit;
  };
  std::optional<Rate> rate;
  std::optional<int> gov_length;      // with H.264
  const char *h264_profile = nullptr; // the schema's name, with H.264
  const tt__MulticastConfiguration *multicast = nullptr;
  const char *session_timeout = nullptr;
};
// The one write of an encoder configuration, for the media service and
// media2: finds the configuration the change names (NoConfig when there is
// none), applies the change, adapts a bit rate limit out of the options to
// them, refuses anything else out of them (ConfigModify), writes the result
// to the camera and raises the change event. SOAP_OK, or the code of the
// fault it built.
int change_encoder(struct soap *soap, const Media &media, const EncoderChange &change, bool persist);
// The options of the video source configuration named, else of the
// profile's, else those of the first source (the NoConfig or NoProfile fault
// for a token that names none), into out (the context).
int video_source_options(struct soap *soap, const Media &media, const char *configuration, const char *profile,
                         tt__VideoSourceConfigurationOptions *&out);
// The one write of a video source configuration, for the media service and
// media2: the whole picture of an existing source (ConfigModify otherwise),
// written to the camera, the change event raised. SOAP_OK, or the code of
// the fault built.
int change_video_source(struct soap *soap, const Media &media, const tt__VideoSourceConfiguration *in, bool persist);
// The encoders the camera can run at once for the video source
// configuration of token, per encoding (the NoConfig fault when there is no
// such configuration). SOAP_OK, or the code of the fault built
// (services/media/profile_changes.cpp).
int encoder_instances(struct soap *soap, const char *token, std::map<camera::Encoding, int> &counts);
// The RTSP or snapshot address of profile p on the host the client used,
// "" with the fault built when the profile has none: IncompleteConfiguration
// without a video source or encoder configuration, else InvalidStreamSetup.
std::string stream_uri(struct soap *soap, const camera::Profile &p, bool http_tunnel);
std::string snapshot_uri(struct soap *soap, const camera::Profile &p);
// Asks the camera for a synchronization point (a key frame) in the stream
// of the profile of token, now (the NoProfile fault when there is none, the
// generic action fault when the camera does not answer). SOAP_OK, or the
// code of the fault built. The media service and media2 both ask through it.
int set_synchronization_point(struct soap *soap, const char *token);

// Profile changes, shared with media2 (services/media/profile_changes.cpp):
// creating a profile (token nullptr has one made; created is set to it),
// deleting one (only created ones can be), naming a configuration as a
// profile's part and removing it. SOAP_OK, or the code of the fault built.
int create_profile(struct soap *soap, const char *name, const char *token, std::string &created);
int delete_profile(struct soap *soap, const char *profile);
int add_configuration(struct soap *soap, const char *profile, camera::ProfilePart part, const char *token);
int remove_configuration(struct soap *soap, const char *profile, camera::ProfilePart part);
// Naming a PTZ configuration as a profile's and removing it, shared with
// media2 (services/media/ptz.cpp). SOAP_OK, or the code of the fault built.
int add_ptz_configuration(struct soap *soap, const char *profile, const char *token);
int remove_ptz_configuration(struct soap *soap, const char *profile);

} // namespace kivd::media
