// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the device I/O WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF device I/O
// service document (DeviceIo.xml). The source and output configurations it left to
// the media service take the media service's classes, and
// GetVideoOutputConfigurationOptions (listed there without one) that of
// GetVideoOutputConfiguration.
#include "operations.h"

#include <algorithm>

namespace deviceio {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"GetAudioOutputConfiguration", core::access_class::read_media, false},
    {"GetAudioOutputConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioOutputs", core::access_class::read_media, false},
    {"GetAudioSourceConfiguration", core::access_class::read_media, false},
    {"GetAudioSourceConfigurationOptions", core::access_class::read_media, false},
    {"GetAudioSources", core::access_class::read_media, false},
    {"GetDigitalInputConfigurationOptions", core::access_class::read_system, true, core::runs::from_model},
    {"GetDigitalInputs", core::access_class::read_system, true, core::runs::from_model},
    {"GetRelayOutputOptions", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetRelayOutputs", core::access_class::read_media, true, core::runs::from_model},
    {"GetSerialPortConfiguration", core::access_class::read_system, false},
    {"GetSerialPortConfigurationOptions", core::access_class::read_system, false},
    {"GetSerialPorts", core::access_class::read_system, false},
    {"GetServiceCapabilities", core::access_class::pre_auth, true, core::runs::from_model},
    {"GetVideoOutputConfiguration", core::access_class::read_media, false},
    {"GetVideoOutputConfigurationOptions", core::access_class::read_media, false},
    {"GetVideoOutputs", core::access_class::read_media, false},
    {"GetVideoSourceConfiguration", core::access_class::read_media, false},
    {"GetVideoSourceConfigurationOptions", core::access_class::read_media, false},
    {"GetVideoSources", core::access_class::read_media, false},
    {"SendReceiveSerialCommand", core::access_class::actuate, false},
    {"SetAudioOutputConfiguration", core::access_class::actuate, false},
    {"SetAudioSourceConfiguration", core::access_class::actuate, false},
    {"SetDigitalInputConfigurations", core::access_class::actuate, true},
    {"SetRelayOutputSettings", core::access_class::actuate, true},
    {"SetRelayOutputState", core::access_class::actuate, true},
    {"SetSerialPortConfiguration", core::access_class::actuate, false},
    {"SetVideoOutputConfiguration", core::access_class::actuate, false},
    {"SetVideoSourceConfiguration", core::access_class::actuate, false},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace deviceio
