// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the PTZ WSDL, sorted by the local name of their request
// elements, each with its access class from the ONVIF PTZ service
// document (PTZ.xml). Every served one asks the head on the bus.
#include "services/ptz/operations.h"

#include <algorithm>

namespace kivd::ptz {
namespace {

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {.name = "AbsoluteMove", .access = core::access_class::actuate, .served = true},
    {.name = "ContinuousMove", .access = core::access_class::actuate, .served = true},
    {.name = "CreatePresetTour", .access = core::access_class::actuate, .served = false},
    {.name = "GeoMove", .access = core::access_class::actuate, .served = false},
    {.name = "GetCompatibleConfigurations",
     .access = core::access_class::read_media,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetConfiguration", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetConfigurationOptions",
     .access = core::access_class::read_media,
     .served = true,
     .where = core::runs::from_model},
    {.name = "GetConfigurations", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetNode", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetNodes", .access = core::access_class::read_media, .served = true, .where = core::runs::from_model},
    {.name = "GetPresetTour", .access = core::access_class::read_media, .served = false},
    {.name = "GetPresetTourOptions", .access = core::access_class::read_media, .served = false},
    {.name = "GetPresetTours", .access = core::access_class::read_media, .served = false},
    {.name = "GetPresets", .access = core::access_class::read_media, .served = true},
    {.name = "GetServiceCapabilities", .access = core::access_class::pre_auth, .served = true, .where = core::runs::on_loop},
    {.name = "GetStatus", .access = core::access_class::read_media, .served = true},
    {.name = "GotoHomePosition", .access = core::access_class::actuate, .served = true},
    {.name = "GotoPreset", .access = core::access_class::actuate, .served = true},
    {.name = "ModifyPresetTour", .access = core::access_class::actuate, .served = false},
    {.name = "MoveAndStartTracking", .access = core::access_class::actuate, .served = false},
    {.name = "OperatePresetTour", .access = core::access_class::actuate, .served = false},
    {.name = "RelativeMove", .access = core::access_class::actuate, .served = true},
    {.name = "RemovePreset", .access = core::access_class::actuate, .served = true},
    {.name = "RemovePresetTour", .access = core::access_class::actuate, .served = false},
    {.name = "SendAuxiliaryCommand", .access = core::access_class::actuate, .served = false},
    {.name = "SetConfiguration", .access = core::access_class::actuate, .served = true},
    {.name = "SetHomePosition", .access = core::access_class::actuate, .served = true},
    {.name = "SetPreset", .access = core::access_class::actuate, .served = true},
    {.name = "Stop", .access = core::access_class::actuate, .served = true},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

// The span points into the static table, so it stays valid for the life of the program and the
// caller frees nothing. Rows with served = false are included, so a reader must look at that flag
// and not take presence for support. The order is by byte value, where capitals precede small
// letters: "GetPresetTours" stands before "GetPresets" because 'T' sorts below 's'. A new row put
// in the wrong place stops the build at the assertion above. A row that leaves out .where takes
// the default of core::operation.
std::span<const core::operation> operations() { return rows; }

} // namespace kivd::ptz
