// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the media2 WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF media2
// service document, Media2.xml (Get<entity>Configurations and their options
// READ_MEDIA, Set<entity>Configuration ACTUATE).
#include "operations.h"

#include <algorithm>

namespace media2 {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"AddAudioClip", core::access_class::write_system, false},
    {"AddConfiguration", core::access_class::actuate, true},
    {"AddTTSAudioClip", core::access_class::write_system, false},
    {"CreateMask", core::access_class::actuate, false},
    {"CreateOSD", core::access_class::actuate, false},
    {"CreateProfile", core::access_class::actuate, true},
    {"DeleteAudioClip", core::access_class::write_system, false},
    {"DeleteMask", core::access_class::actuate, false},
    {"DeleteOSD", core::access_class::actuate, false},
    {"DeleteProfile", core::access_class::actuate, true},
    {"GetAnalyticsConfigurations", core::access_class::read_media, false},
    {"GetAudioClips", core::access_class::read_system, false},
    {"GetAudioDecoderConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioDecoderConfigurations", core::access_class::read_media, false},
    {"GetAudioEncoderConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioEncoderConfigurations", core::access_class::read_media, false},
    {"GetAudioOutputConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioOutputConfigurations", core::access_class::read_media, false},
    {"GetAudioSourceConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioSourceConfigurations", core::access_class::read_media, false},
    {"GetMaskOptions", core::access_class::read_media, false},
    {"GetMasks", core::access_class::read_media, false},
    {"GetMetadataConfigurationOptions", core::access_class::read_media, false},
    {"GetMetadataConfigurations", core::access_class::read_media, false},
    {"GetMulticastAudioDecoderConfigurationOptions", core::access_class::read_system, false},
    {"GetMulticastAudioDecoderConfigurations", core::access_class::read_system, false},
    {"GetOSDOptions", core::access_class::read_media, false},
    {"GetOSDs", core::access_class::read_media, false},
    {"GetPlayingAudioClips", core::access_class::read_system, false},
    {"GetProfiles", core::access_class::read_media, true, core::runs::from_model},
    {"GetServiceCapabilities", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetSnapshotUri", core::access_class::read_media, true, core::runs::from_model},
    {"GetStreamUri", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoEncoderConfigurationOptions", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoEncoderConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoEncoderInstances", core::access_class::read_media, false},
    {"GetVideoSourceConfigurationOptions", core::access_class::read_media, false},
    {"GetVideoSourceConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoSourceModes", core::access_class::read_system, false},
    {"GetWebRTCConfigurations", core::access_class::read_system, false},
    {"PlayAudioClip", core::access_class::read_system, false},
    {"RemoveConfiguration", core::access_class::actuate, true},
    {"SetAudioClip", core::access_class::write_system, false},
    {"SetAudioDecoderConfiguration", core::access_class::actuate, false},
    {"SetAudioEncoderConfiguration", core::access_class::actuate, false},
    {"SetAudioOutputConfiguration", core::access_class::actuate, false},
    {"SetAudioSourceConfiguration", core::access_class::actuate, false},
    {"SetEQPreset", core::access_class::write_system, false},
    {"SetMask", core::access_class::actuate, false},
    {"SetMetadataConfiguration", core::access_class::actuate, false},
    {"SetMulticastAudioDecoderConfiguration", core::access_class::write_system, false},
    {"SetOSD", core::access_class::actuate, false},
    {"SetSynchronizationPoint", core::access_class::actuate, true},
    {"SetVideoEncoderConfiguration", core::access_class::actuate, true},
    {"SetVideoSourceConfiguration", core::access_class::actuate, false},
    {"SetVideoSourceMode", core::access_class::write_system, false},
    {"SetWebRTCConfigurations", core::access_class::write_system, false},
    {"StartMulticastStreaming", core::access_class::actuate, false},
    {"StopMulticastStreaming", core::access_class::actuate, false},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace media2
