// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the media WSDL, sorted by the local name of their
// request elements.
#include "operations.h"

#include <algorithm>

namespace media {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"AddAudioDecoderConfiguration"},
    {"AddAudioEncoderConfiguration"},
    {"AddAudioOutputConfiguration"},
    {"AddAudioSourceConfiguration"},
    {"AddMetadataConfiguration"},
    {"AddPTZConfiguration"},
    {"AddVideoAnalyticsConfiguration"},
    {"AddVideoEncoderConfiguration"},
    {"AddVideoSourceConfiguration"},
    {"CreateOSD"},
    {"CreateProfile"},
    {"DeleteOSD"},
    {"DeleteProfile"},
    {"GetAudioDecoderConfiguration"},
    {"GetAudioDecoderConfigurationOptions"},
    {"GetAudioDecoderConfigurations"},
    {"GetAudioEncoderConfiguration"},
    {"GetAudioEncoderConfigurationOptions"},
    {"GetAudioEncoderConfigurations"},
    {"GetAudioOutputConfiguration"},
    {"GetAudioOutputConfigurationOptions"},
    {"GetAudioOutputConfigurations"},
    {"GetAudioOutputs"},
    {"GetAudioSourceConfiguration"},
    {"GetAudioSourceConfigurationOptions"},
    {"GetAudioSourceConfigurations"},
    {"GetAudioSources"},
    {"GetCompatibleAudioDecoderConfigurations"},
    {"GetCompatibleAudioEncoderConfigurations"},
    {"GetCompatibleAudioOutputConfigurations"},
    {"GetCompatibleAudioSourceConfigurations"},
    {"GetCompatibleMetadataConfigurations"},
    {"GetCompatibleVideoAnalyticsConfigurations"},
    {"GetCompatibleVideoEncoderConfigurations"},
    {"GetCompatibleVideoSourceConfigurations"},
    {"GetGuaranteedNumberOfVideoEncoderInstances"},
    {"GetMetadataConfiguration"},
    {"GetMetadataConfigurationOptions"},
    {"GetMetadataConfigurations"},
    {"GetOSD"},
    {"GetOSDOptions"},
    {"GetOSDs"},
    {"GetProfile", core::access_class::unrecoverable, true},
    {"GetProfiles", core::access_class::unrecoverable, true},
    {"GetServiceCapabilities", core::access_class::unrecoverable, true},
    {"GetSnapshotUri"},
    {"GetStreamUri", core::access_class::unrecoverable, true},
    {"GetVideoAnalyticsConfiguration"},
    {"GetVideoAnalyticsConfigurations"},
    {"GetVideoEncoderConfiguration"},
    {"GetVideoEncoderConfigurationOptions"},
    {"GetVideoEncoderConfigurations", core::access_class::unrecoverable, true},
    {"GetVideoSourceConfiguration"},
    {"GetVideoSourceConfigurationOptions"},
    {"GetVideoSourceConfigurations", core::access_class::unrecoverable, true},
    {"GetVideoSourceModes"},
    {"GetVideoSources", core::access_class::unrecoverable, true},
    {"RemoveAudioDecoderConfiguration"},
    {"RemoveAudioEncoderConfiguration"},
    {"RemoveAudioOutputConfiguration"},
    {"RemoveAudioSourceConfiguration"},
    {"RemoveMetadataConfiguration"},
    {"RemovePTZConfiguration"},
    {"RemoveVideoAnalyticsConfiguration"},
    {"RemoveVideoEncoderConfiguration"},
    {"RemoveVideoSourceConfiguration"},
    {"SetAudioDecoderConfiguration"},
    {"SetAudioEncoderConfiguration"},
    {"SetAudioOutputConfiguration"},
    {"SetAudioSourceConfiguration"},
    {"SetMetadataConfiguration"},
    {"SetOSD"},
    {"SetSynchronizationPoint"},
    {"SetVideoAnalyticsConfiguration"},
    {"SetVideoEncoderConfiguration"},
    {"SetVideoSourceConfiguration"},
    {"SetVideoSourceMode"},
    {"StartMulticastStreaming"},
    {"StopMulticastStreaming"},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace media
