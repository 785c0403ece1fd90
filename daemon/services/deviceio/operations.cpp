// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the device I/O WSDL, sorted by the local name of their
// request elements.
#include "operations.h"

#include <algorithm>

namespace deviceio {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"GetAudioOutputConfiguration"},
    {"GetAudioOutputConfigurationOptions"},
    {"GetAudioOutputs"},
    {"GetAudioSourceConfiguration"},
    {"GetAudioSourceConfigurationOptions"},
    {"GetAudioSources"},
    {"GetDigitalInputConfigurationOptions", core::access_class::unrecoverable, true},
    {"GetDigitalInputs", core::access_class::unrecoverable, true},
    {"GetRelayOutputOptions", core::access_class::unrecoverable, true},
    {"GetRelayOutputs", core::access_class::unrecoverable, true},
    {"GetSerialPortConfiguration"},
    {"GetSerialPortConfigurationOptions"},
    {"GetSerialPorts"},
    {"GetServiceCapabilities", core::access_class::unrecoverable, true},
    {"GetVideoOutputConfiguration"},
    {"GetVideoOutputConfigurationOptions"},
    {"GetVideoOutputs"},
    {"GetVideoSourceConfiguration"},
    {"GetVideoSourceConfigurationOptions"},
    {"GetVideoSources"},
    {"SendReceiveSerialCommand"},
    {"SetAudioOutputConfiguration"},
    {"SetAudioSourceConfiguration"},
    {"SetDigitalInputConfigurations", core::access_class::unrecoverable, true},
    {"SetRelayOutputSettings", core::access_class::unrecoverable, true},
    {"SetRelayOutputState", core::access_class::unrecoverable, true},
    {"SetSerialPortConfiguration"},
    {"SetVideoOutputConfiguration"},
    {"SetVideoSourceConfiguration"},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace deviceio
