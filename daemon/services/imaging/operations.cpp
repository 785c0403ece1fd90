// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the imaging WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF imaging
// service document (Imaging.xml). Every served one but GetServiceCapabilities asks
// the camera's imaging settings on the bus.
#include "services/imaging/operations.h"

#include <algorithm>

namespace kivd::imaging {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {.name = "GetCurrentPreset", .access = core::access_class::read_media, .served = false},
    {.name = "GetImagingSettings", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetMoveOptions", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetOptions", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetPresets", .access = core::access_class::read_media, .served = false},
    {.name = "GetServiceCapabilities", .access = core::access_class::pre_auth, .served = true, .where = core::runs::on_loop},
    {.name = "GetStatus", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "Move", .access = core::access_class::actuate, .served = true},
    {.name = "SetCurrentPreset", .access = core::access_class::actuate, .served = false},
    {.name = "SetImagingSettings", .access = core::access_class::actuate, .served = true},
    {.name = "Stop", .access = core::access_class::actuate, .served = true},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace kivd::imaging
