// SPDX-License-Identifier: LGPL-2.1-or-later
// The event service's subscriptions and push threads from several threads
// at once: events delivered while subscriptions come and go and are pulled,
// and Notify sent to a consumer on loopback for several users. Their names
// put them in the ThreadSanitizer run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "holders.h"
#include "services/event/push.h"
#include "services/event/subscriptions.h"

namespace {

using namespace kivd;
using namespace std::chrono_literals;

constexpr char input_topic[] = "tns1:Device/Trigger/DigitalInput";
constexpr char lost_topic[] = "kiv:EventService/MessagesLost";

// Waits (up to a generous bound, never a measured time) for a condition.
template <typename F>
bool eventually(F done) {
  // 6000 rounds of 10 ms make about a minute of sleeping at most; a condition that already holds
  // costs no sleep.
  for (int i = 0; i < 6000 && !done(); i++)
    std::this_thread::sleep_for(10ms);
  // The condition runs once more after the loop, even when it has just held, so done must bear
  // being called again after success.
  return done();
}

// InputToken is the same in every event and only Seq differs, so the content expression used by
// subscription() lets all of them through.
event::message_ptr input_event(int n) {
  return event::make_message(input_topic, "Changed", 0, {{"InputToken", "1"}}, {{"Seq", std::to_string(n)}});
}

// Returns a subscription that is already registered. With content or without, it should receive
// the same input events; the flag only decides whether an item expression has to be matched on the
// way.
event::subscription_ptr subscription(const std::string &user, bool content, bool push = false,
                                     const std::string &consumer = "") {
  auto s = std::make_shared<event::Subscription>();
  s->owner = {user, "127.0.0.1", user == "admin"};
  s->push = push;
  s->consumer = consumer;
  if (content) {
    EXPECT_EQ(s->filter.add_content(event::item_filter_dialect, R"(boolean(//tt:SimpleItem[@Name="InputToken"]))"),
              event::Filter::error::none);
  }
  event::renew(s, 600);
  // Owner, filter and consumer are filled in before this call, because from here on other threads
  // may be delivering to the subscription.
  EXPECT_EQ(event::add(s, "http://127.0.0.1"), event::refusal::none);
  return s;
}

// The events of input_topic taken from s and those lost to it.
struct Tally {
  // Not locked: a tally belongs to one taker thread, and to the test's own thread once the takers
  // are joined.
  size_t taken = 0, lost = 0;
  void add(const std::vector<event::message_ptr> &batch) {
    for (const event::message_ptr &m : batch) {
      if (m->topic == input_topic)
        taken++;
      else if (m->topic == lost_topic)
        lost += std::stoul(m->data.at(0).second);
    }
  }
};

TEST(EventRegistryConcurrency, EveryEventReachesEverySubscriberOnceOrIsCountedLost) {
  event::start();
  constexpr int events = 400, kept = 16;
  std::vector<event::subscription_ptr> subs;
  subs.reserve(kept);
  // Owners and filters are mixed: 0 is admin with an expression, 1 user1 with one, 2 admin
  // without, 3 user0 without.
  for (int i = 0; i < kept; i++)
    subs.push_back(subscription(i % 2 == 0 ? "admin" : "user" + std::to_string(i % 3), i % 4 < 2));
  std::vector<Tally> tallies(kept);
  std::atomic<bool> delivered{false};

  std::thread deliverer([&] {
    for (int n = 0; n < events; n++)
      event::deliver(input_event(n));
    // Set after the last deliver, since the churn and taker loops use it to know that no further
    // event will be handed in.
    delivered = true;
  });
  // Others come and go meanwhile, with and without content expressions.
  std::thread churn([&] {
    // Each round registers, takes and ends its own subscription, so that the set changes while
    // events are being delivered to it.
    while (!delivered) {
      event::subscription_ptr s = subscription("churn", event::count() % 2 == 0);
      event::take(s, 10);
      event::end(s);
    }
  });
  std::vector<std::thread> takers;
  takers.reserve(4);
  for (int t = 0; t < 4; t++)
    takers.emplace_back([&, t] {
      // Taker t owns every fourth subscription, for t = 1 those at 1, 5, 9 and 13, so no two
      // threads touch one tally. It stays with its first until delivery is over; the others wait
      // unpulled meanwhile and may run into losses, which the tally counts too.
      for (int i = t; i < kept; i += 4)
        while (!delivered || event::has_messages(subs[i]))
          tallies[i].add(event::take(subs[i], 7));
    });
  deliverer.join();
  churn.join();
  for (std::thread &t : takers)
    t.join();
  // What the event service's thread still matches comes after.
  for (int i = 0; i < kept; i++) {
    SCOPED_TRACE(i);
    // Each try takes what has arrived since. The sum must be exactly 400, say 380 taken and 20
    // lost, so an event delivered twice overshoots and fails as a missing one does.
    EXPECT_TRUE(eventually([&] {
      tallies[i].add(event::take(subs[i], 100));
      return tallies[i].taken + tallies[i].lost == events;
    })) << tallies[i].taken
        << " taken, " << tallies[i].lost << " lost";
  }
  event::stop();
  // Stopping is expected to end the subscriptions still registered, not just the thread: the
  // registry is empty and each kept one is marked ended.
  EXPECT_EQ(event::count(), 0U);
  for (const event::subscription_ptr &s : subs)
    EXPECT_TRUE(s->ended);
}

// A consumer on loopback that answers every POST with 200 and counts the
// messages of each subscription reference.
class Consumer {
public:
  Consumer() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero, so the kernel picks a free one, which getsockname reads back for
    // url().
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd_.get(), reinterpret_cast<struct sockaddr *>(&a), len), 0);
    EXPECT_EQ(listen(fd_.get(), 64), 0);
    EXPECT_EQ(getsockname(fd_.get(), reinterpret_cast<struct sockaddr *>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket is listening and the members that serve() uses are
    // constructed.
    thread_ = std::thread([this] { serve(); });
  }
  ~Consumer() {
    stopping_ = true;
    // Joined before the members go away, as the thread uses them until it returns.
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/notify"; }
  size_t received(const std::string &reference) {
    std::lock_guard lock(mutex_);
    // A reference not seen yet is inserted with a count of zero, so even this lookup changes the
    // map and needs the lock.
    return counts_[reference];
  }

private:
  void serve() {
    while (!stopping_) {
      struct pollfd p = {fd_.get(), POLLIN, 0};
      // The 50 ms timeout is what brings the loop back to look at stopping_ when nobody connects.
      if (poll(&p, 1, 50) <= 0)
        continue;
      kiv::unique_fd c(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::string in;
      char buf[65536];
      // Connection: close; the request ends where the envelope does.
      while (in.find("</env:Envelope>") == std::string::npos) {
        ssize_t n = read(c.get(), buf, sizeof buf);
        if (n <= 0)
          break;
        in.append(buf, static_cast<size_t>(n));
      }
      constexpr char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      EXPECT_EQ(write(c.get(), ok, sizeof ok - 1), static_cast<ssize_t>(sizeof ok - 1));
      count(in);
    }
  }
  void count(const std::string &body) {
    std::lock_guard lock(mutex_);
    // One body may hold several messages. An address counts only if the input topic follows it
    // before the next address, so an address that belongs to something else adds nothing. The 14
    // is the length of the opening tag, leaving the bare reference as the key.
    for (size_t at = body.find("<wsa5:Address>"); at != std::string::npos; at = body.find("<wsa5:Address>", at + 1)) {
      size_t end = body.find("</wsa5:Address>", at);
      size_t topic = body.find(input_topic, end);
      size_t next = body.find("<wsa5:Address>", end);
      if (topic != std::string::npos && topic < next)
        counts_[body.substr(at + 14, end - at - 14)]++;
    }
  }

  kiv::unique_fd fd_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, size_t> counts_;
};

TEST(PushConcurrency, NotifyReachesTheConsumersOfSeveralUsersFromSeveralThreads) {
  Consumer consumer;
  // The consumer listens on loopback, so this comes before any subscription names its URL, and it
  // is taken back at the end of the test.
  event::push::allow_local_consumers(true);
  event::start();
  constexpr int events = 60; // within a subscription's queue: none is lost
  std::vector<event::subscription_ptr> subs;
  // Two subscriptions share the owner "user". The size is read before the push, so the second and
  // fourth get the content expression.
  for (const char *user : {"admin", "user", "operator", "user"})
    subs.push_back(subscription(user, subs.size() % 2 == 1, true, consumer.url()));
  std::vector<std::thread> deliverers;
  deliverers.reserve(3);
  for (int t = 0; t < 3; t++)
    deliverers.emplace_back([t] {
      // The threads share out the numbers by steps of three, 20 events each, so together they
      // deliver each of the 60 once.
      for (int n = t; n < events; n += 3)
        event::deliver(input_event(n));
    });
  for (std::thread &t : deliverers)
    t.join();
  for (const event::subscription_ptr &s : subs) {
    SCOPED_TRACE(s->reference);
    // Only the number of messages per reference is checked, as three threads deliver at once and
    // give no fixed order.
    EXPECT_TRUE(eventually([&] { return consumer.received(s->reference) == events; })) << consumer.received(s->reference);
  }
  event::stop();
  event::push::allow_local_consumers(false);
  EXPECT_EQ(event::count(), 0U);
}

} // namespace
