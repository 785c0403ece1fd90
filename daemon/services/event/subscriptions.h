/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The event service's subscriptions: pull points and push (Notify)
// subscriptions, each with its filter, its termination time and its queue
// of messages. Events come from the camera's event system (bus.cpp); each
// is written once as a notification message and queued to every
// subscription whose filter it passes, waking the pull point's parked
// request or the push threads.
//
// What one event costs is bounded: subscriptions without content
// expressions are matched as the event arrives (a topic comparison each);
// those with content expressions on the event service's own thread, from a
// bounded backlog, with the administrators' subscriptions first, and the
// steps of all content expressions together are bounded (max_filter_work).
// No lock is held across the subscribers while they are matched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "core/config_keys.h"
#include "core/mutex.h"
#include "services/event/filter.h"

namespace kivd::event {

// The limits, each answered with its fault (their values and what each is
// for: config_keys.h). The shares keep any one account or client address
// from taking what everyone else needs: two low-level accounts never leave
// the administrator without a subscription, and the steps of content
// filters bound what one event costs.
inline constexpr size_t max_subscriptions = config_keys::value<size_t>("max_subscriptions");
inline constexpr size_t administrators_reserve = config_keys::value<size_t>("administrators_reserve");
inline constexpr size_t max_subscriptions_per_user = config_keys::value<size_t>("max_subscriptions_per_user");
inline constexpr size_t max_subscriptions_per_address = config_keys::value<size_t>("max_subscriptions_per_address");
inline constexpr size_t max_queued = config_keys::value<size_t>("max_queued");
inline constexpr size_t max_filter_bytes = config_keys::value<size_t>("max_filter_bytes");
inline constexpr size_t max_filter_work = config_keys::value<size_t>("max_filter_work");
inline constexpr size_t max_filter_work_per_user = config_keys::value<size_t>("max_filter_work_per_user");
inline constexpr size_t filter_work_reserve = config_keys::value<size_t>("filter_work_reserve");
inline constexpr size_t max_backlog = config_keys::value<size_t>("max_backlog");
inline constexpr int max_pull_timeout_s = config_keys::value<int>("max_pull_timeout");
inline constexpr int max_message_limit = config_keys::value<int>("max_message_limit");
inline constexpr int default_termination_s = config_keys::value<int>("default_termination");
inline constexpr int max_termination_s = config_keys::value<int>("max_termination");

// One event as the camera's event system signals it, written as the
// notification message's topic and payload (tt:Message, literal XML).
struct Message {
  std::string topic;
  std::string operation; // "Initialized", "Changed", "Deleted" or "" for a pulse
  items source, data;
  std::string xml;
};
using message_ptr = std::shared_ptr<const Message>;

// The camera's time now (as GetSystemDateAndTime gives it), in seconds
// since the epoch: the times the event service answers with.
time_t camera_time();

// Builds the message of an event (time in microseconds since the epoch).
message_ptr make_message(std::string topic, std::string operation, int64_t utc_us, items source, items data);

// Who made a subscription, for the shares.
struct Owner {
  std::string user;    // "" for an anonymous client
  std::string address; // the client's address
  bool administrator = false;
};

struct Subscription {
  uint64_t id = 0;
  Owner owner;
  const std::string &user() const { return owner.user; }
  Filter filter;
  bool push = false;
  std::string consumer;  // the consumer's address, for push (an http URL)
  std::string reference; // its subscription reference's address

  core::Mutex mutex;
  // When it ends (monotonic, microseconds) and what it was last granted:
  // each pull extends it by as much. Monotonic, so that a change of the
  // camera's clock moves no subscription's end.
  gint64 deadline KIVD_GUARDED_BY(mutex) = 0;
  gint64 lifetime KIVD_GUARDED_BY(mutex) = 0;
  std::deque<message_ptr> queue KIVD_GUARDED_BY(mutex);
  size_t dropped KIVD_GUARDED_BY(mutex) = 0; // messages lost to a full queue since the last delivery
  unsigned failures KIVD_GUARDED_BY(mutex) = 0;
  bool pushing KIVD_GUARDED_BY(mutex) = false; // queued for the push threads or being sent
  std::atomic<bool> ended{false};              // set with the mutex held, read anywhere

  // The key its parked PullMessages wait on.
  std::string key() const { return "events/" + std::to_string(id); }
};
using subscription_ptr = std::shared_ptr<Subscription>;

// Why a subscription was not made.
enum class refusal { none, too_many, too_much_filtering };

// Adds s within the limits and its owner's shares, setting its id and its
// reference (base, the client's scheme and host, followed by its path).
refusal add(const subscription_ptr &s, const std::string &base);
// The subscription with id, or nullptr (ended or unknown).
subscription_ptr find(uint64_t id);
// The subscription a request's path addresses ("/onvif/events/subscription/7").
subscription_ptr from_path(const char *path);
// The path of its subscription reference.
std::string path_of(const Subscription &s);
// Ends it now (Unsubscribe, failures, expiry); its parked request answers.
void end(const subscription_ptr &s);
// Grants it seconds from now (more than 0).
void renew(const subscription_ptr &s, time_t seconds);
// A pull: the pull point lives its last granted lifetime from now, if that
// is later than its end.
void pulled(const subscription_ptr &s);
// Its termination time on the camera's clock (seconds since the epoch).
time_t termination(Subscription &s);

// Queues msg to every subscription whose filter it passes, waking its pull
// point or the push threads: at once to those without content expressions,
// through the backlog to the others.
void deliver(const message_ptr &msg);
// Queues msg to s alone when its filter passes it (its Initialized messages).
void deliver_to(const message_ptr &msg, const subscription_ptr &s);
// Takes up to limit messages of s's queue; a notice of the messages dropped
// since the last take comes first.
std::vector<message_ptr> take(const subscription_ptr &s, size_t limit);
// Whether it has messages queued.
bool has_messages(const subscription_ptr &s);

// Ends the subscriptions whose end (monotonic, microseconds) has passed;
// returns how many are left.
size_t sweep(gint64 now);
size_t count();

// The event service's thread: it matches the backlog against the content
// expressions and ends expired subscriptions every second. start() starts
// it (and the push threads); stop() ends every subscription, stops and
// joins them.
void start();
void stop();

// After a push thread's send: whether it went through; repeated failures
// end it. True when it has messages again (to be queued once more).
bool pushed(const subscription_ptr &s, bool ok);

} // namespace kivd::event
