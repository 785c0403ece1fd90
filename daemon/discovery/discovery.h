/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The WS-Discovery responder: announces the device (Hello at start, Bye at
// stop) and answers the Probes that match it on UDP port 3702, multicast
// group 239.255.255.250 and directed, with the device service's address,
// the scopes of GetScopes and a metadata version that changes with them.
#pragma once

#include <glib.h>
#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/config_keys.h"
#include "core/mutex.h"
#include "holders.h"

namespace kivd::discovery {

// The largest datagram looked at; longer ones are dropped unread.
inline constexpr size_t max_datagram = config_keys::value<size_t>("max_discovery_datagram");

// The longest MessageID a Probe may carry (it is echoed in the answer).
inline constexpr size_t max_message_id = config_keys::value<size_t>("max_discovery_message_id");

// Answers allowed: per source address (a burst, then one per second),
// checked before a datagram is parsed, and for all sources together (a
// burst of twice the rate), so that the responder cannot be used to send a
// stream of answers to a forged source address. Half of the total is kept
// for sources heard from before: a flood from ever new (forged) sources
// takes only the other half, and a client that stays within its rate is
// still answered.
struct RateLimits {
  double per_source_burst = config_keys::value<double>("discovery_source_burst");
  double per_source_rate = config_keys::value<double>("discovery_source_rate");
  double total_rate = config_keys::value<double>("discovery_rate");
  double total_burst = 2 * total_rate;
  // Source addresses remembered, the one heard from longest ago forgotten first.
  size_t sources = config_keys::value<size_t>("discovery_sources");
};

// Answers left and when they were counted (monotonic, microseconds).
struct Bucket {
  double tokens;
  gint64 last_us;
};

// The responder the daemon runs, as its configuration and listening socket
// give it; set before the server starts.
struct Settings {
  bool enabled = false;
  std::string address; // the daemon's listening address
  int http_port = 0;
  unsigned rate = 16; // answers per second to all sources together
};
void configure(const Settings &settings);
// Starts the configured responder (without its first Hello: announce()
// says it once the services are registered); stop() says Bye and joins its
// thread. The device service's start and stop; a responder that cannot
// start is reported and the device is not announced.
void start();
void stop();

// The address of the device's endpoint reference (urn:uuid:...): a
// name-based UUID of the camera's serial number, the same across restarts;
// a random one, kept for the process's lifetime, for a camera without one.
const std::string &endpoint_address();

// Tells the running responder (if any) that the scopes changed or the
// device turned discoverable: from its own thread it says Hello once for
// each call, with the metadata as it is then, when the device is
// discoverable. Any thread may call it.
void announce();

class Responder {
public:
  Responder() = default;
  Responder(const Responder &) = delete;
  Responder &operator=(const Responder &) = delete;
  ~Responder() { stop(); }

  // Starts answering for the daemon listening on address:http_port, at most
  // rate answers per second to all sources together, and says Hello unless
  // told not to (announce() says it later). On an
  // IPv4 address it serves that address's interface; on 0.0.0.0 every
  // interface that is up and carries multicast when it starts, each told
  // its own address. False with a message when the port cannot be used.
  bool start(const std::string &address, int http_port, unsigned rate, std::string &error, bool hello = true);
  // Says Bye and stops.
  void stop();

  // An interface the responder serves: its index and IPv4 addresses.
  struct Link {
    int ifindex;
    std::vector<struct in_addr> addresses;
  };

private:
  void run();
  // Hello on each served interface, with the device service's addresses
  // there.
  void hello(const std::vector<std::string> &scopes, unsigned version);
  // Hello with the metadata now, when discoverable (after announce()).
  void hello_again();
  // Wakes the responder's thread.
  void wake();
  friend void announce();
  void handle(const char *data, size_t len, const struct sockaddr_in &from, const struct in_addr &local);
  // The source's own budget, before its datagram is parsed; known tells
  // whether it was heard from before.
  bool source_allowed(const struct in_addr &source, bool &known);
  // The budget of all sources together, for an answer about to be made.
  bool share_allowed(bool known);
  // The scopes now, and the metadata version (raised when they changed).
  bool metadata(std::vector<std::string> &scopes, unsigned &version);
  std::string xaddr(const struct in_addr &local) const;
  std::string header(const char *action, const char *to, const std::string &relates_to);
  // Sends (when discoverable) the message made for each served interface to the group on
  // that interface (made for nullptr once, where the kernel chooses, when
  // the responder serves no interface of its own).
  void send_multicast(const std::function<std::string(const Link *)> &message);

  kiv::unique_fd fd_;
  // The thread's wake-up: a byte asks it to look at stopping_ and at the
  // metadata.
  kiv::unique_fd wake_read_, wake_write_;
  std::atomic<bool> stopping_{false};
  // Whether the first Hello was said (before it, no Probe is answered):
  // set before the thread starts or on it.
  bool greeted_ = false;
  std::thread thread_;
  struct in_addr address_ = {};
  int ifindex_ = 0;         // the interface of address_, 0 for all
  std::vector<Link> links_; // the interfaces in the group
  int http_port_ = 0;
  std::string endpoint_; // urn:uuid:..., the same for the device's lifetime
  unsigned instance_ = 0;
  std::atomic<unsigned> message_number_{0};
  core::Mutex metadata_mutex_;
  std::string last_scopes_ KIVD_GUARDED_BY(metadata_mutex_);
  unsigned version_ KIVD_GUARDED_BY(metadata_mutex_) = 0;
  unsigned last_generation_ KIVD_GUARDED_BY(metadata_mutex_) = 0; // of the configurable scopes
  RateLimits limits_;
  Bucket newcomers_ = {0, 0}, known_ = {0, 0}; // the two halves of the total
  struct Source {
    Bucket bucket;
    std::list<in_addr_t>::iterator heard; // in heard_
  };
  std::unordered_map<in_addr_t, Source> sources_;
  std::list<in_addr_t> heard_; // the sources, heard from most recently first
};

} // namespace kivd::discovery
