// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the media WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF media service
// document (Media.xml).
#include "operations.h"

#include <algorithm>

namespace media {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"AddAudioDecoderConfiguration", core::access_class::actuate, false},
    {"AddAudioEncoderConfiguration", core::access_class::actuate, false},
    {"AddAudioOutputConfiguration", core::access_class::actuate, false},
    {"AddAudioSourceConfiguration", core::access_class::actuate, false},
    {"AddMetadataConfiguration", core::access_class::actuate, false},
    {"AddPTZConfiguration", core::access_class::actuate, true},
    {"AddVideoAnalyticsConfiguration", core::access_class::actuate, false},
    {"AddVideoEncoderConfiguration", core::access_class::actuate, true},
    {"AddVideoSourceConfiguration", core::access_class::actuate, true},
    {"CreateOSD", core::access_class::actuate, false},
    {"CreateProfile", core::access_class::actuate, true},
    {"DeleteOSD", core::access_class::actuate, false},
    {"DeleteProfile", core::access_class::actuate, true},
    {"GetAudioDecoderConfiguration", core::access_class::read_media, false},
    {"GetAudioDecoderConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioDecoderConfigurations", core::access_class::read_media, false},
    {"GetAudioEncoderConfiguration", core::access_class::read_media, false},
    {"GetAudioEncoderConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioEncoderConfigurations", core::access_class::read_media, false},
    {"GetAudioOutputConfiguration", core::access_class::read_media, false},
    {"GetAudioOutputConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioOutputConfigurations", core::access_class::read_media, false},
    {"GetAudioOutputs", core::access_class::read_media, false},
    {"GetAudioSourceConfiguration", core::access_class::read_media, false},
    {"GetAudioSourceConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioSourceConfigurations", core::access_class::read_media, false},
    {"GetAudioSources", core::access_class::read_media, false},
    {"GetCompatibleAudioDecoderConfigurations", core::access_class::read_media, false},
    {"GetCompatibleAudioEncoderConfigurations", core::access_class::read_media, false},
    {"GetCompatibleAudioOutputConfigurations", core::access_class::read_media, false},
    {"GetCompatibleAudioSourceConfigurations", core::access_class::read_media, false},
    {"GetCompatibleMetadataConfigurations", core::access_class::read_media, false},
    {"GetCompatibleVideoAnalyticsConfigurations", core::access_class::read_media, false},
    {"GetCompatibleVideoEncoderConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetCompatibleVideoSourceConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetGuaranteedNumberOfVideoEncoderInstances", core::access_class::read_media, true, core::runs::from_model},
    {"GetMetadataConfiguration", core::access_class::read_media, false},
    {"GetMetadataConfigurationOptions", core::access_class::read_media, false},
    {"GetMetadataConfigurations", core::access_class::read_media, false},
    {"GetOSD", core::access_class::read_media, false},
    {"GetOSDOptions", core::access_class::read_media, false},
    {"GetOSDs", core::access_class::read_media, false},
    {"GetProfile", core::access_class::read_media, true, core::runs::from_model},
    {"GetProfiles", core::access_class::read_media, true, core::runs::from_model},
    {"GetServiceCapabilities", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetSnapshotUri", core::access_class::read_media, true, core::runs::from_model},
    {"GetStreamUri", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoAnalyticsConfiguration", core::access_class::read_media, false},
    {"GetVideoAnalyticsConfigurations", core::access_class::read_media, false},
    {"GetVideoEncoderConfiguration", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoEncoderConfigurationOptions", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoEncoderConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoSourceConfiguration", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoSourceConfigurationOptions", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoSourceConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetVideoSourceModes", core::access_class::read_system, false},
    {"GetVideoSources", core::access_class::read_media, true, core::runs::from_model},
    {"RemoveAudioDecoderConfiguration", core::access_class::actuate, false},
    {"RemoveAudioEncoderConfiguration", core::access_class::actuate, false},
    {"RemoveAudioOutputConfiguration", core::access_class::actuate, false},
    {"RemoveAudioSourceConfiguration", core::access_class::actuate, false},
    {"RemoveMetadataConfiguration", core::access_class::actuate, false},
    {"RemovePTZConfiguration", core::access_class::actuate, true},
    {"RemoveVideoAnalyticsConfiguration", core::access_class::actuate, false},
    {"RemoveVideoEncoderConfiguration", core::access_class::actuate, true},
    {"RemoveVideoSourceConfiguration", core::access_class::actuate, true},
    {"SetAudioDecoderConfiguration", core::access_class::actuate, false},
    {"SetAudioEncoderConfiguration", core::access_class::actuate, false},
    {"SetAudioOutputConfiguration", core::access_class::actuate, false},
    {"SetAudioSourceConfiguration", core::access_class::actuate, false},
    {"SetMetadataConfiguration", core::access_class::actuate, false},
    {"SetOSD", core::access_class::actuate, false},
    {"SetSynchronizationPoint", core::access_class::actuate, true},
    {"SetVideoAnalyticsConfiguration", core::access_class::actuate, false},
    {"SetVideoEncoderConfiguration", core::access_class::actuate, true},
    {"SetVideoSourceConfiguration", core::access_class::actuate, true},
    {"SetVideoSourceMode", core::access_class::write_system, false},
    {"StartMulticastStreaming", core::access_class::actuate, false},
    {"StopMulticastStreaming", core::access_class::actuate, false},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

// The returned span views a constexpr array with static storage, so it stays valid for the whole
// run and callers copy nothing. The static_assert beside the table lets a misplaced row stop the
// build instead of breaking lookups by name. The order is by character code, where capitals come
// before small letters: GetOSD, GetOSDOptions, GetOSDs. Equal neighbours still count as sorted, so
// a duplicate name would pass. Operations handled in profiles.cpp and profile_changes.cpp have
// true in their rows. Of the true rows, the Get operations also carry runs::from_model, while
// those that change something leave that member at its default.
std::span<const core::operation> operations() { return rows; }

} // namespace media
