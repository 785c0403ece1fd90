// SPDX-License-Identifier: LGPL-2.1-or-later
// Parked requests through a real server on loopback: a dispatch stand-in
// parks every request on the key its path names, with its deadline, and
// answers with the key and why it resumed. Thousands of them over a few
// hundred connections with one worker and two loops: each is answered, in
// its connection's order, at its deadline or when its event comes; none
// holds a worker (one would stall the rest); connections closed while
// their request is parked leave nothing behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "holders.h"
#include "onvifdH.h"
#include "core/park.h"
#include "core/server.h"

using namespace kivd;

namespace {

using namespace std::chrono_literals;

// Paths are /park/<key>/<milliseconds to the deadline>.
int park_by_path(struct soap *ctx) {
  std::string path = ctx->path;
  size_t slash = path.rfind('/');
  if (path.rfind("/park/", 0) != 0 || slash <= 6)
    return ctx->error = SOAP_NO_METHOD;
  std::string key = path.substr(6, slash - 6);
  gint64 deadline = g_get_monotonic_time() + g_ascii_strtoll(path.c_str() + slash + 1, nullptr, 10) * 1000;
  return core::park(ctx, key, deadline, [key](struct soap *soap, core::wake why) {
    auto *r = soap_new__tds__GetSystemDateAndTimeResponse(soap);
    r->SystemDateAndTime = soap_new_tt__SystemDateTime(soap);
    r->SystemDateAndTime->TimeZone = soap_new_tt__TimeZone(soap);
    std::string marker = key + (why == core::wake::event ? "/event" : "/deadline");
    r->SystemDateAndTime->TimeZone->TZ = soap_strdup(soap, marker.c_str());
    return core::send_response(
        soap, [r](struct soap *s) { soap_serialize__tds__GetSystemDateAndTimeResponse(s, r); },
        [r](struct soap *s) {
          return soap_put__tds__GetSystemDateAndTimeResponse(s, r, "tds:GetSystemDateAndTimeResponse", "");
        });
  });
}

// GetSystemDateAndTime is served on the loop, GetDeviceInformation (it may
// block) by a worker: a request parks from either.
std::string request(const std::string &key, int ms, bool on_worker) {
  std::string body =
      std::string("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                  "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>") +
      (on_worker ? "<tds:GetDeviceInformation/>" : "<tds:GetSystemDateAndTime/>") + "</s:Body></s:Envelope>";
  return "POST /park/" + key + "/" + std::to_string(ms) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

kiv::unique_fd connect_to(int port) {
  kiv::unique_fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || connect(fd.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0)
    return kiv::unique_fd();
  return fd;
}

void send_all(int fd, const std::string &data) {
  for (size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<size_t>(n);
  }
}

// Takes the complete HTTP answers at the start of buf; the marker of each
// (the time zone of the answer), or "status <n>" for any other answer.
std::vector<std::string> take_answers(std::string &buf) {
  std::vector<std::string> out;
  for (;;) {
    size_t end = buf.find("\r\n\r\n");
    if (end == std::string::npos)
      return out;
    size_t cl = buf.find("Content-Length: ");
    if (cl == std::string::npos || cl > end)
      return out;
    size_t length = std::stoul(buf.substr(cl + 16));
    if (buf.size() < end + 4 + length)
      return out;
    std::string body = buf.substr(end + 4, length);
    std::string status = buf.substr(9, 3);
    buf.erase(0, end + 4 + length);
    size_t tz = body.find("<tt:TZ>");
    if (status != "200" || tz == std::string::npos)
      out.push_back("status " + status);
    else
      out.push_back(body.substr(tz + 7, body.find("</tt:TZ>") - tz - 7));
  }
}

// Waits (up to a generous bound, never a measured time) for a condition.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 6000 && !done(); i++)
    std::this_thread::sleep_for(10ms);
  return done();
}

class ParkConcurrency : public ::testing::Test {
protected:
  void SetUp() override {
    daemon_cfg::Config config;
    config.port = 0;
    config.limits.loops = 2;
    config.limits.workers = 1;
    config.limits.max_connections = 2000;
    config.limits.max_connections_per_address = 2000;
    server_ = std::make_unique<server::Server>(config, park_by_path);
    std::string error;
    ASSERT_TRUE(server_->bind(error)) << error;
    server_->start();
  }
  void TearDown() override {
    server_->stop();
    EXPECT_EQ(core::parked(), 0U);
  }
  std::unique_ptr<server::Server> server_;
};

TEST_F(ParkConcurrency, ThousandsAreAnsweredInOrderAtTheirDeadlineOrTheirEvent) {
  constexpr int connections = 300, per_connection = 17;
  std::vector<kiv::unique_fd> fds;
  std::vector<std::vector<std::string>> expected(connections);
  std::set<std::string> events; // the keys that only an event completes in time
  for (int c = 0; c < connections; c++) {
    fds.push_back(connect_to(server_->port()));
    ASSERT_TRUE(fds.back());
    std::string pipelined;
    for (int r = 0; r < per_connection; r++) {
      std::string key = "c" + std::to_string(c) + "r" + std::to_string(r);
      // Every third waits for its event (its deadline is far off), the
      // others for a short deadline; every other one is parked by a worker.
      bool by_event = r % 3 == 0;
      pipelined += request(key, by_event ? 600000 : 5 + r % 7, r % 2 == 1);
      expected[c].push_back(key + (by_event ? "/event" : "/deadline"));
      if (by_event)
        events.insert(key);
    }
    send_all(fds.back().get(), pipelined);
  }

  // Events come for the keys as their requests get parked.
  std::atomic<bool> done{false};
  std::thread completer([&] {
    std::set<std::string> left = events;
    while (!left.empty() && !done) {
      for (auto it = left.begin(); it != left.end();)
        it = core::complete(*it) == 1 ? left.erase(it) : std::next(it);
      std::this_thread::sleep_for(1ms);
    }
  });

  std::vector<std::string> buffers(connections);
  std::vector<std::vector<std::string>> answers(connections);
  size_t complete = 0;
  for (int round = 0; round < 60000 && complete < connections; round++) {
    std::vector<struct pollfd> pfds;
    pfds.reserve(connections);
    for (int c = 0; c < connections; c++)
      pfds.push_back({fds[c].get(), POLLIN, 0});
    if (poll(pfds.data(), pfds.size(), 10) <= 0)
      continue;
    for (int c = 0; c < connections; c++) {
      if ((pfds[c].revents & (POLLIN | POLLHUP)) == 0)
        continue;
      char buf[65536];
      ssize_t n = recv(fds[c].get(), buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << "connection " << c << " closed after " << answers[c].size() << " answers";
      buffers[c].append(buf, static_cast<size_t>(n));
      for (std::string &a : take_answers(buffers[c]))
        answers[c].push_back(std::move(a));
      if (answers[c].size() == per_connection)
        complete++;
    }
  }
  done = true;
  completer.join();
  for (int c = 0; c < connections; c++)
    ASSERT_EQ(answers[c], expected[c]) << "connection " << c;
  EXPECT_EQ(core::parked(), 0U);
}

TEST_F(ParkConcurrency, AConnectionClosedWhileParkedFreesItsRequest) {
  constexpr int connections = 200;
  std::vector<kiv::unique_fd> fds;
  for (int c = 0; c < connections; c++) {
    fds.push_back(connect_to(server_->port()));
    ASSERT_TRUE(fds.back());
    send_all(fds.back().get(), request("gone" + std::to_string(c), 600000, c % 2 == 1));
  }
  ASSERT_TRUE(eventually([] { return core::parked() == connections; })) << core::parked() << " parked";
  // Half go away; the others are still served when their event comes.
  for (int c = 0; c < connections; c += 2)
    fds[c].reset();
  ASSERT_TRUE(eventually([] { return core::parked() == connections / 2; })) << core::parked() << " parked";
  for (int c = 0; c < connections; c++)
    EXPECT_EQ(core::complete("gone" + std::to_string(c)), c % 2 == 0 ? 0U : 1U) << c;
  for (int c = 1; c < connections; c += 2) {
    std::string buf;
    std::vector<std::string> got;
    while (got.empty()) {
      char chunk[8192];
      ssize_t n = recv(fds[c].get(), chunk, sizeof chunk, 0);
      ASSERT_GT(n, 0);
      buf.append(chunk, static_cast<size_t>(n));
      got = take_answers(buf);
    }
    EXPECT_EQ(got, std::vector<std::string>{"gone" + std::to_string(c) + "/event"});
  }
  EXPECT_TRUE(eventually([] { return core::parked() == 0; })) << core::parked() << " parked";
  // The ones still open are the clients' (kept alive); the others are gone.
  EXPECT_TRUE(eventually([this] { return server_->connections() == connections / 2; }))
      << server_->connections() << " open";
}

TEST_F(ParkConcurrency, StoppingDropsWhatIsParked) {
  std::vector<kiv::unique_fd> fds;
  for (int c = 0; c < 20; c++) {
    fds.push_back(connect_to(server_->port()));
    ASSERT_TRUE(fds.back());
    send_all(fds.back().get(), request("stop" + std::to_string(c), 600000, c % 2 == 0));
  }
  ASSERT_TRUE(eventually([] { return core::parked() == 20; })) << core::parked() << " parked";
  server_->stop();
  EXPECT_EQ(core::parked(), 0U);
  EXPECT_EQ(server_->connections(), 0U);
}

} // namespace
