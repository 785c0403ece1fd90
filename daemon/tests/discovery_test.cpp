// SPDX-License-Identifier: LGPL-2.1-or-later
// The WS-Discovery responder's thread against the threads around it: Hellos
// asked for from several threads while Probes come in, then a stop that
// joins the thread and says Bye. Run in a network namespace of its own
// (meson starts it under unshare), loopback only, so that nothing reaches
// the machine's network; the ThreadSanitizer run picks it up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "discovery/discovery.h"
#include "emulator.h"
#include "holders.h"
#include "kivtest.h"

using namespace kivd;

namespace {

constexpr int port = 3702;
constexpr char group[] = "239.255.255.250";

// Loopback up, with the multicast group routed over it; false anywhere but
// in a namespace whose only interface is loopback.
bool loopback_with_multicast() {
  struct if_nameindex *names = if_nameindex();
  bool only_lo = names != nullptr && names[0].if_name != nullptr && std::string(names[0].if_name) == "lo" &&
                 names[1].if_name == nullptr;
  if (names != nullptr)
    if_freenameindex(names);
  if (!only_lo)
    return false;
  for (const char *command : {"ip link set lo up multicast on", "ip route add 239.0.0.0/8 dev lo src 127.0.0.1"}) {
    gint status = -1;
    if (!g_spawn_command_line_sync(command, nullptr, nullptr, &status, nullptr) || status != 0)
      return false;
  }
  return true;
}

// A socket of the group on loopback that reads every Hello and Bye.
kiv::unique_fd group_listener() {
  kiv::unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  int one = 1, big = 4 << 20;
  struct sockaddr_in any = {};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  struct ip_mreqn membership = {};
  inet_pton(AF_INET, group, &membership.imr_multiaddr);
  membership.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
  if (!fd.valid() || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big) != 0 ||
      bind(fd.get(), reinterpret_cast<struct sockaddr *>(&any), sizeof any) != 0 ||
      setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
    return kiv::unique_fd();
  return fd;
}

// The next datagram within 20 s, or "".
std::string next_datagram(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 20000) != 1)
    return "";
  std::string data(65536, '\0');
  ssize_t n = recv(fd, data.data(), data.size(), 0);
  data.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return data;
}

std::string probe(unsigned n) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header><a:MessageID>urn:uuid:probe-" +
         std::to_string(n) + "</a:MessageID></s:Header><s:Body><d:Probe/></s:Body></s:Envelope>";
}

class DiscoveryThreadTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(loopback_with_multicast()) << "not in a network namespace of its own";
    root_ = std::make_unique<kivtest::TempRoot>();
    ASSERT_EQ(g_mkdir_with_parents(root_->under("/var/run/kiv/services").c_str(), 0700), 0);
    camera_ = kivtest::start_camera();
    ASSERT_NE(camera_, nullptr);
  }
  void TearDown() override {
    camera_.reset();
    root_.reset();
  }

  std::unique_ptr<kivtest::TempRoot> root_;
  std::unique_ptr<kivemu::Camera> camera_;
};

TEST_F(DiscoveryThreadTest, HellosAskedFromManyThreadsWhileProbedThenAJoinedStop) {
  kiv::unique_fd listener = group_listener();
  ASSERT_TRUE(listener.valid());
  discovery::Responder responder;
  std::string error;
  ASSERT_TRUE(responder.start("127.0.0.1", 8080, 1000, error)) << error;

  // Announcements from four threads while a fifth probes.
  constexpr unsigned threads = 4, each = 10;
  std::atomic<bool> probing{true};
  std::atomic<unsigned> matches{0};
  std::thread prober([&] {
    kiv::unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    for (unsigned n = 0; probing; n++) {
      std::string p = probe(n);
      sendto(fd.get(), p.data(), p.size(), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
      struct pollfd w = {fd.get(), POLLIN, 0};
      if (poll(&w, 1, 10) == 1) {
        char answer[65536];
        ssize_t got = recv(fd.get(), answer, sizeof answer, 0);
        if (got > 0 && std::string_view(answer, static_cast<size_t>(got)).find("ProbeMatches") != std::string_view::npos)
          matches++;
      }
    }
  });
  std::vector<std::thread> announcers;
  for (unsigned t = 0; t < threads; t++)
    announcers.emplace_back([] {
      for (unsigned i = 0; i < each; i++)
        discovery::announce();
    });
  for (std::thread &t : announcers)
    t.join();

  // The Hello of the start, one for each announcement, then the Bye.
  unsigned hellos = 0;
  for (std::string d; hellos < 1 + threads * each && !(d = next_datagram(listener.get())).empty();)
    if (d.find("discovery/Hello<") != std::string::npos)
      hellos++;
  // Probing goes on until a match came back (an answer may wait out the
  // responder's random delay), ten seconds at most.
  for (int i = 0; i < 1000 && matches.load() == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  probing = false;
  prober.join();
  // Announcing goes on while the responder stops: the stop waits for the
  // thread, and an announcement after it reaches nothing.
  std::atomic<bool> late{true};
  std::thread late_announcer([&] {
    while (late)
      discovery::announce();
  });
  responder.stop();
  late = false;
  late_announcer.join();
  bool bye = false;
  for (std::string d; !bye && !(d = next_datagram(listener.get())).empty();)
    bye = d.find("discovery/Bye<") != std::string::npos;
  EXPECT_EQ(hellos, 1 + threads * each);
  EXPECT_TRUE(bye);
  EXPECT_GT(matches.load(), 0u);
}

} // namespace
