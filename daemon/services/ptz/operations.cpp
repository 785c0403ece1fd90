// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the PTZ WSDL, sorted by the local name of their request
// elements, each with its access class from the ONVIF PTZ service
// document (PTZ.xml). Every served one asks the head on the bus.
#include "operations.h"

#include <algorithm>

namespace ptz {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"AbsoluteMove", core::access_class::actuate, true},
    {"ContinuousMove", core::access_class::actuate, true},
    {"CreatePresetTour", core::access_class::actuate, false},
    {"GeoMove", core::access_class::actuate, false},
    {"GetCompatibleConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetConfiguration", core::access_class::read_media, true, core::runs::from_model},
    {"GetConfigurationOptions", core::access_class::read_media, true, core::runs::from_model},
    {"GetConfigurations", core::access_class::read_media, true, core::runs::from_model},
    {"GetNode", core::access_class::read_media, true, core::runs::from_model},
    {"GetNodes", core::access_class::read_media, true, core::runs::from_model},
    {"GetPresetTour", core::access_class::read_media, false},
    {"GetPresetTourOptions", core::access_class::read_media, false},
    {"GetPresetTours", core::access_class::read_media, false},
    {"GetPresets", core::access_class::read_media, true},
    {"GetServiceCapabilities", core::access_class::pre_auth, true, core::runs::on_loop},
    {"GetStatus", core::access_class::read_media, true},
    {"GotoHomePosition", core::access_class::actuate, true},
    {"GotoPreset", core::access_class::actuate, true},
    {"ModifyPresetTour", core::access_class::actuate, false},
    {"MoveAndStartTracking", core::access_class::actuate, false},
    {"OperatePresetTour", core::access_class::actuate, false},
    {"RelativeMove", core::access_class::actuate, true},
    {"RemovePreset", core::access_class::actuate, true},
    {"RemovePresetTour", core::access_class::actuate, false},
    {"SendAuxiliaryCommand", core::access_class::actuate, false},
    {"SetConfiguration", core::access_class::actuate, true},
    {"SetHomePosition", core::access_class::actuate, true},
    {"SetPreset", core::access_class::actuate, true},
    {"Stop", core::access_class::actuate, true},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace ptz
