// SPDX-License-Identifier: LGPL-2.1-or-later
// The operations of the event WSDL, its own and the WS-BaseNotification
// ones it binds (their request elements in that namespace), sorted by the
// local name of their request elements, each with its access class from
// the ONVIF core document. The WS-BaseNotification operations it
// lists without one (Subscribe and the others of the notification
// producer, consumer and pull point) take READ_MEDIA, as its pull point
// operations have.
#include "operations.h"

#include <algorithm>

#include "event.h"

namespace event {
namespace {

using core::access_class;

// clang-format off: one row an operation
constexpr core::operation rows[] = {
    {"AddEventBroker", access_class::write_system, false},
    {"CreatePullPoint", access_class::read_media, false, core::runs::on_worker, wsnt_ns},
    {"CreatePullPointSubscription", access_class::read_media, true},
    {"DeleteEventBroker", access_class::write_system, false},
    {"DestroyPullPoint", access_class::read_media, false, core::runs::on_worker, wsnt_ns},
    {"GetCurrentMessage", access_class::read_media, false, core::runs::on_worker, wsnt_ns},
    {"GetEventBrokers", access_class::read_media, false},
    {"GetEventProperties", access_class::read_media, true},
    {"GetMessages", access_class::read_media, false, core::runs::on_worker, wsnt_ns},
    {"GetServiceCapabilities", access_class::pre_auth, true, core::runs::on_loop},
    {"Notify", access_class::read_media, false, core::runs::on_worker, wsnt_ns},
    {"PauseSubscription", access_class::read_media, false, core::runs::on_worker, wsnt_ns},
    {"PullMessages", access_class::read_media, true, core::runs::on_loop},
    {"Renew", access_class::read_media, true, core::runs::on_loop, wsnt_ns},
    {"ResumeSubscription", access_class::read_media, false, core::runs::on_worker, wsnt_ns},
    {"Seek", access_class::read_media, false},
    {"SetSynchronizationPoint", access_class::read_media, true},
    {"Subscribe", access_class::read_media, true, core::runs::on_worker, wsnt_ns},
    {"Unsubscribe", access_class::read_media, true, core::runs::on_loop, wsnt_ns},
};
// clang-format on

static_assert(std::ranges::is_sorted(rows, {}, &core::operation::name), "rows are kept sorted for the binary search");

} // namespace

std::span<const core::operation> operations() { return rows; }

} // namespace event
