// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the imaging WSDL, sorted by the local name of their
// request elements, each with its access class from the ONVIF imaging
// service document (Imaging.xml). Every served one but GetServiceCapabilities asks
// the camera's imaging settings on the bus.
#include "operations.h"

#include <algorithm>

namespace imaging {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"GetCurrentPreset", core::access_class::read_media, false},
    {"GetImagingSettings", core::access_class::read_media, true, core::runs::from_model},
    {"GetMoveOptions", core::access_class::read_media, true, core::runs::from_model},
    {"GetOptions", core::access_class::read_media, true, core::runs::from_model},
    {"GetPresets", core::access_class::read_media, false},
    {"GetServiceCapabilities", core::access_class::pre_auth, true, core::runs::on_loop},
    {"GetStatus", core::access_class::read_media, true, core::runs::from_model},
    {"Move", core::access_class::actuate, true},
    {"SetCurrentPreset", core::access_class::actuate, false},
    {"SetImagingSettings", core::access_class::actuate, true},
    {"Stop", core::access_class::actuate, true},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace imaging
