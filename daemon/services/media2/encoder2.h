/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media2 form of an encoder configuration, built from the media
// service's records of the same camera model.
#pragma once

#include <string>

#include "services/media/configuration.h"
#include "onvifdH.h"

namespace kivd::media2 {

// The record of the encoder configuration of token (one of media's), in
// the context; nullptr when out of memory.
tt__VideoEncoder2Configuration *encoder_record(struct soap *soap, const media::Media &media, const std::string &token);

} // namespace kivd::media2
