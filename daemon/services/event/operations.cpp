// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the event WSDL, its own and the WS-BaseNotification
// ones it binds (their request elements in that namespace), sorted by the
// local name of their request elements, each with its access class from
// the ONVIF core document. The WS-BaseNotification operations it
// lists without one (Subscribe and the others of the notification
// producer, consumer and pull point) take READ_MEDIA, as its pull point
// operations have.
#include "services/event/operations.h"

#include <algorithm>

#include "services/event/event.h"

namespace kivd::event {
namespace {

using core::access_class;

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {.name = "AddEventBroker", .access = access_class::write_system, .served = false},
    {.name = "CreatePullPoint", .access = access_class::read_media, .served = false, .element_ns = wsnt_ns},
    {.name = "CreatePullPointSubscription", .access = access_class::read_media, .served = true},
    {.name = "DeleteEventBroker", .access = access_class::write_system, .served = false},
    {.name = "DestroyPullPoint", .access = access_class::read_media, .served = false, .element_ns = wsnt_ns},
    {.name = "GetCurrentMessage", .access = access_class::read_media, .served = false, .element_ns = wsnt_ns},
    {.name = "GetEventBrokers", .access = access_class::read_media, .served = false},
    {.name = "GetEventProperties", .access = access_class::read_media, .served = true},
    {.name = "GetMessages", .access = access_class::read_media, .served = false, .element_ns = wsnt_ns},
    {.name = "GetServiceCapabilities", .access = access_class::pre_auth, .served = true, .where = core::runs::on_loop},
    {.name = "Notify", .access = access_class::read_media, .served = false, .element_ns = wsnt_ns},
    {.name = "PauseSubscription", .access = access_class::read_media, .served = false, .element_ns = wsnt_ns},
    {.name = "PullMessages", .access = access_class::read_media, .served = true, .where = core::runs::on_loop},
    {.name = "Renew", .access = access_class::read_media, .served = true, .where = core::runs::on_loop, .element_ns = wsnt_ns},
    {.name = "ResumeSubscription", .access = access_class::read_media, .served = false, .element_ns = wsnt_ns},
    {.name = "Seek", .access = access_class::read_media, .served = false},
    {.name = "SetSynchronizationPoint", .access = access_class::read_media, .served = true},
    {.name = "Subscribe", .access = access_class::read_media, .served = true, .element_ns = wsnt_ns},
    {.name = "Unsubscribe",
     .access = access_class::read_media,
     .served = true,
     .where = core::runs::on_loop,
     .element_ns = wsnt_ns},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace kivd::event
