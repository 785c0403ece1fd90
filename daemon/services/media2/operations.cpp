// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the media2 WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF media2
// service document, Media2.xml (Get<entity>Configurations and their options
// READ_MEDIA, Set<entity>Configuration ACTUATE).
#include "services/media2/operations.h"

#include <algorithm>

namespace kivd::media2 {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {.name = "AddAudioClip", .access = core::access_class::write_system, .served = false},
    {.name = "AddConfiguration", .access = core::access_class::actuate, .served = true},
    {.name = "AddTTSAudioClip", .access = core::access_class::write_system, .served = false},
    {.name = "CreateMask", .access = core::access_class::actuate, .served = false},
    {.name = "CreateOSD", .access = core::access_class::actuate, .served = false},
    {.name = "CreateProfile", .access = core::access_class::actuate, .served = true},
    {.name = "DeleteAudioClip", .access = core::access_class::write_system, .served = false},
    {.name = "DeleteMask", .access = core::access_class::actuate, .served = false},
    {.name = "DeleteOSD", .access = core::access_class::actuate, .served = false},
    {.name = "DeleteProfile", .access = core::access_class::actuate, .served = true},
    {.name = "GetAnalyticsConfigurations", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioClips", .access = core::access_class::read_system, .served = false},
    {.name = "GetAudioDecoderConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioDecoderConfigurations", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioEncoderConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioEncoderConfigurations", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioOutputConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioOutputConfigurations", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioSourceConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioSourceConfigurations", .access = core::access_class::read_media, .served = false},
    {.name = "GetMaskOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetMasks", .access = core::access_class::read_media, .served = false},
    {.name = "GetMetadataConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetMetadataConfigurations", .access = core::access_class::read_media, .served = false},
    {.name = "GetMulticastAudioDecoderConfigurationOptions", .access = core::access_class::read_system, .served = false},
    {.name = "GetMulticastAudioDecoderConfigurations", .access = core::access_class::read_system, .served = false},
    {.name = "GetOSDOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetOSDs", .access = core::access_class::read_media, .served = false},
    {.name = "GetPlayingAudioClips", .access = core::access_class::read_system, .served = false},
    {.name = "GetProfiles", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetServiceCapabilities",
     .access = core::access_class::pre_auth,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetSnapshotUri", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetStreamUri", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetVideoEncoderConfigurationOptions",
     .access = core::access_class::read_media,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetVideoEncoderConfigurations",
     .access = core::access_class::read_media,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetVideoEncoderInstances",
     .access = core::access_class::read_media,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetVideoSourceConfigurationOptions",
     .access = core::access_class::read_media,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetVideoSourceConfigurations",
     .access = core::access_class::read_media,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetVideoSourceModes", .access = core::access_class::read_system, .served = false},
    {.name = "GetWebRTCConfigurations", .access = core::access_class::read_system, .served = false},
    {.name = "PlayAudioClip", .access = core::access_class::read_system, .served = false},
    {.name = "RemoveConfiguration", .access = core::access_class::actuate, .served = true},
    {.name = "SetAudioClip", .access = core::access_class::write_system, .served = false},
    {.name = "SetAudioDecoderConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetAudioEncoderConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetAudioOutputConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetAudioSourceConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetEQPresetConfiguration", .access = core::access_class::write_system, .served = false},
    {.name = "SetMask", .access = core::access_class::actuate, .served = false},
    {.name = "SetMetadataConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetMulticastAudioDecoderConfiguration", .access = core::access_class::write_system, .served = false},
    {.name = "SetOSD", .access = core::access_class::actuate, .served = false},
    {.name = "SetSynchronizationPoint", .access = core::access_class::actuate, .served = true},
    {.name = "SetVideoEncoderConfiguration", .access = core::access_class::actuate, .served = true},
    {.name = "SetVideoSourceConfiguration", .access = core::access_class::actuate, .served = true},
    {.name = "SetVideoSourceMode", .access = core::access_class::write_system, .served = false},
    {.name = "SetWebRTCConfigurations", .access = core::access_class::write_system, .served = false},
    {.name = "StartMulticastStreaming", .access = core::access_class::actuate, .served = false},
    {.name = "StopMulticastStreaming", .access = core::access_class::actuate, .served = false},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

// The span refers to the constant table above, which lasts as long as the program, so callers may
// keep it. A new row must go in its sorted place or the build stops at the static_assert. The
// order is by character code, capitals before small letters: GetMaskOptions comes before GetMasks.
// Equal neighbours would pass that check, so a name must not be entered twice. Operations that are
// not served keep their row and access class, marked by served = false. Each served Get row also
// sets where to from_model, while the served actuate rows leave where at its default.
std::span<const core::operation> operations() { return rows; }

} // namespace kivd::media2
