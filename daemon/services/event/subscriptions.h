/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The event service's subscriptions: pull points and push (Notify)
// subscriptions, each with its filter, its termination time and its queue
// of messages. Events come from the camera's event system (bus.cpp); each
// is written once as a notification message and queued to every
// subscription whose filter it passes, waking the pull point's parked
// request or the push thread. Expired subscriptions are ended by a timer
// of the bus thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "services/event/filter.h"

namespace kivd::event {

// The limits, each answered with its fault (their values and what each is
// for: config_keys.h).
inline constexpr size_t max_subscriptions = config_keys::value<size_t>("max_subscriptions");
inline constexpr size_t max_subscriptions_per_user = config_keys::value<size_t>("max_subscriptions_per_user");
inline constexpr size_t max_queued = config_keys::value<size_t>("max_queued");
inline constexpr size_t max_filter_bytes = config_keys::value<size_t>("max_filter_bytes");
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

// Builds the message of an event (time in microseconds since the epoch).
message_ptr make_message(std::string topic, std::string operation, int64_t utc_us, items source, items data);

struct Subscription {
  uint64_t id = 0;
  std::string user; // who created it; "" for an anonymous client
  Filter filter;
  bool push = false;
  std::string consumer;  // the consumer's address, for push (an http URL)
  std::string reference; // its subscription reference's address
  // Guarded by the registry's lock:
  time_t termination = 0; // real time, seconds
  time_t lifetime = 0;    // what it was last granted, from then: each pull extends it by as much
  std::deque<message_ptr> queue;
  size_t dropped = 0; // messages lost to a full queue since the last delivery
  unsigned failures = 0;
  std::atomic<bool> ended{false}; // written under the lock, read anywhere
  bool pushing = false;           // the push thread is sending its queue
  // The key its parked PullMessages wait on.
  std::string key() const { return "events/" + std::to_string(id); }
};
using subscription_ptr = std::shared_ptr<Subscription>;

// Why a subscription was not made.
enum class refusal { none, too_many };

// Adds s, setting its id and its reference (base, the client's scheme and
// host, followed by its path); refusal::too_many over the limits.
refusal add(const subscription_ptr &s, const std::string &base);
// The subscription with id, or nullptr (ended or unknown).
subscription_ptr find(uint64_t id);
// The subscription a request's path addresses ("/onvif/events/subscription/7").
subscription_ptr from_path(const char *path);
// The path of its subscription reference.
std::string path_of(const Subscription &s);
// Ends it now (Unsubscribe, failures, expiry); its parked request answers.
void end(const subscription_ptr &s);
// Sets its termination time (granted at now).
void renew(const subscription_ptr &s, time_t termination, time_t now);
// A pull at now: the pull point lives its last granted lifetime from now,
// if that is later than its termination time.
void pulled(const subscription_ptr &s, time_t now);
time_t termination(const Subscription &s);

// Queues msg to every subscription whose filter it passes (only to one when
// to is given), waking its pull point or the push thread.
void deliver(const message_ptr &msg, const subscription_ptr &to = nullptr);
// Takes up to limit messages of s's queue; a notice of the messages dropped
// since the last take comes first.
std::vector<message_ptr> take(const subscription_ptr &s, size_t limit);
// Whether it has messages queued.
bool has_messages(const subscription_ptr &s);

// Ends the subscriptions whose termination time has passed; returns how
// many are left.
size_t sweep(time_t now);
size_t count();

// The push thread's side: waits for a push subscription with messages
// (nullptr when stopping).
subscription_ptr next_push();
// After its send: whether it went through; repeated failures end it.
void pushed(const subscription_ptr &s, bool ok);

} // namespace kivd::event
