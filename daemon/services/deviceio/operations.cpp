// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the device I/O WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF device I/O
// service document (DeviceIo.xml). The source and output configurations it left to
// the media service take the media service's classes, and
// GetVideoOutputConfigurationOptions (listed there without one) that of
// GetVideoOutputConfiguration.
#include "services/deviceio/operations.h"

#include <algorithm>

namespace kivd::deviceio {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {.name = "GetAudioOutputConfiguration", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioOutputConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioOutputs", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioSourceConfiguration", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioSourceConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetAudioSources", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetDigitalInputConfigurationOptions",
     .access = core::access_class::read_system,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetDigitalInputs", .access = core::access_class::read_system, .served = true, .where = core::runs::from_model},
    {.name = "GetRelayOutputOptions", .access = core::access_class::pre_auth, .served = true, .where = core::runs::from_model},
    {.name = "GetRelayOutputs", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetSerialPortConfiguration", .access = core::access_class::read_system, .served = false},
    {.name = "GetSerialPortConfigurationOptions", .access = core::access_class::read_system, .served = false},
    {.name = "GetSerialPorts", .access = core::access_class::read_system, .served = false},
    {.name = "GetServiceCapabilities",
     .access = core::access_class::pre_auth,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetVideoOutputConfiguration", .access = core::access_class::read_media, .served = false},
    {.name = "GetVideoOutputConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetVideoOutputs", .access = core::access_class::read_media, .served = false},
    {.name = "GetVideoSourceConfiguration", .access = core::access_class::read_media, .served = false},
    {.name = "GetVideoSourceConfigurationOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetVideoSources", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "SendReceiveSerialCommand", .access = core::access_class::actuate, .served = false},
    {.name = "SetAudioOutputConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetAudioSourceConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetDigitalInputConfigurations", .access = core::access_class::actuate, .served = true},
    {.name = "SetRelayOutputSettings", .access = core::access_class::actuate, .served = true},
    {.name = "SetRelayOutputState", .access = core::access_class::actuate, .served = true},
    {.name = "SetSerialPortConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetVideoOutputConfiguration", .access = core::access_class::actuate, .served = false},
    {.name = "SetVideoSourceConfiguration", .access = core::access_class::actuate, .served = false},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

// Hands out a view of the static table above, so nothing is copied and the rows live as long as
// the program. The rows have to stay in name order: an out-of-order row stops the build at the
// assertion. The order is by character code, where capitals come before small letters, so
// GetAudioOutputConfigurationOptions stands before GetAudioOutputs ('C' before 's'). Equal
// neighbours still count as sorted, so the assertion does not catch a name entered twice.
// Operations that are not served keep a row with their access class. The three served Set
// operations name no place to run and keep the field's default.
std::span<const core::operation> operations() { return rows; }

} // namespace kivd::deviceio
