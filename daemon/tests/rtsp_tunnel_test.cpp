// SPDX-License-Identifier: LGPL-2.1-or-later
// RTSP tunnelled in HTTP: which header sections open a tunnel's half, and a
// relay between a client and an RTSP server on loopback, in both
// directions, to its end; a server that is not there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/rtsp_tunnel.h"

namespace {

namespace tunnel = kivd::rtsp_tunnel;

// A half needs a non-empty session cookie and the tunnel's media type in the header that fits its
// method: Accept for GET, Content-Type for POST. The rows that swap the two, or use PUT, are
// refused.
TEST(RtspTunnel, RecognisesEitherHalfByItsHeaders) {
  struct Case {
    const char *what;
    std::string in;
    // Three answers, not two: incomplete means that more bytes may still settle it, so a caller
    // has to ask again with a longer input.
    tunnel::Kind kind;
  };
  const std::string get = "GET /media/stream1 HTTP/1.0\r\n";
  const std::string post = "POST /media/stream1 HTTP/1.0\r\n";
  const Case cases[] = {
      {"GET half", get + "x-sessioncookie: c1\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n", tunnel::Kind::yes},
      {"POST half with a body on its way",
       post + "X-SessionCookie: c1\r\nContent-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n\r\nT1BU",
       tunnel::Kind::yes},
      {"names in any case, spaces around values",
       get + "X-SESSIONCOOKIE:  c1 \r\naccept: text/html, Application/X-RTSP-Tunnelled\r\n\r\n", tunnel::Kind::yes},
      {"no cookie", get + "Accept: application/x-rtsp-tunnelled\r\n\r\n", tunnel::Kind::no},
      {"an empty cookie", get + "x-sessioncookie: \r\nAccept: application/x-rtsp-tunnelled\r\n\r\n", tunnel::Kind::no},
      {"GET with the type as its Content-Type",
       get + "x-sessioncookie: c1\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n", tunnel::Kind::no},
      {"POST that only accepts the type", post + "x-sessioncookie: c1\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n",
       tunnel::Kind::no},
      {"a SOAP request", post + "Content-Type: application/soap+xml\r\nContent-Length: 2\r\n\r\n<a", tunnel::Kind::no},
      {"another method", "PUT / HTTP/1.0\r\nx-sessioncookie: c1\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n",
       tunnel::Kind::no},
      {"RTSP itself", "OPTIONS rtsp://h/ RTSP/1.0\r\nCSeq: 1\r\n\r\n", tunnel::Kind::no},
      {"headers still coming", get + "x-sessioncookie: c1\r\nAccept: application/x-rtsp-tunnel", tunnel::Kind::incomplete},
      {"headers beyond the bound", get + "X-Filler: " + std::string(200, 'a') + "\r\n", tunnel::Kind::no},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The bound of 128 bytes decides between the last two rows. Neither has its blank line yet,
    // but the first is 83 bytes long and may go on, while the filler row has 241 and is given up.
    EXPECT_EQ(tunnel::recognise(c.in, 128), c.kind);
  }
}

// A listening socket on loopback standing in for the RTSP server.
struct Server {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  // Port 0 lets the kernel choose a free port, so tests do not collide; getsockname can tell which
  // one only after bind. The checks are EXPECT because the ASSERT macros return from the function,
  // which a constructor does not allow.
  Server() {
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0);
    // From here on the kernel completes connections by itself, so a relay can connect before the
    // test calls accept4.
    EXPECT_EQ(listen(fd, 4), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len), 0);
    port = ntohs(sa.sin_port);
  }
  ~Server() { close(fd); }
};

// Reads what fd has within a second.
std::string take(int fd) {
  std::string got;
  char buf[4096];
  struct pollfd p = {fd, POLLIN, 0};
  // Waits up to a second for the first bytes, then 50 ms for each further piece, so an answer that
  // arrives in parts is joined. With nothing to read the result is empty after that second.
  while (poll(&p, 1, got.empty() ? 1000 : 50) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // Zero is the peer's close; what was read before it is still returned.
    if (n <= 0)
      break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Waits (a second at most) until fd has something to read.
void wait_readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  // The tests call the relay's handlers by hand with the events they name, so the bytes must have
  // arrived before a handler is told of them.
  EXPECT_EQ(poll(&p, 1, 1000), 1);
}

// The test plays the event loop: it passes in the daemon's end of the client connection, the
// events and a made-up time. A handler returns true while the tunnel goes on.
TEST(RtspTunnel, RelaysBothWaysUntilTheServerCloses) {
  Server server;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
  int client = pair[0], daemon_side = pair[1];
  std::string error;
  std::unique_ptr<tunnel::Relay> relay =
      tunnel::Relay::open(server.port, "GET /s HTTP/1.0\r\n\r\n", "earlier answer", "192.0.2.7:8080", 0, error);
  ASSERT_NE(relay, nullptr) << error;
  // The request waits until the connection is made, so the relay first asks to hear when it can
  // write.
  EXPECT_TRUE(relay->server_events() & EPOLLOUT);
  int accepted = accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  // Connected: the client's bytes go to the server, what the client still
  // had to get goes first.
  ASSERT_TRUE(relay->on_server(daemon_side, EPOLLOUT, 1));
  EXPECT_EQ(take(accepted), "GET /s HTTP/1.0\r\n\r\n");
  EXPECT_EQ(take(client), "earlier answer");
  ASSERT_EQ(send(accepted, "HTTP/1.0 200 OK\r\n\r\nRTP", 22, 0), 22);
  wait_readable(relay->server_fd());
  ASSERT_TRUE(relay->on_server(daemon_side, EPOLLIN, 2));
  EXPECT_EQ(take(client), "HTTP/1.0 200 OK\r\n\r\nRTP");
  ASSERT_EQ(send(accepted, "X-Server-IP-Address: 127.0.0.1\r\n", 32, 0), 32);
  wait_readable(relay->server_fd());
  // The header section ended with the previous answer, so the same header text is now stream data
  // and must pass unchanged.
  ASSERT_TRUE(relay->on_server(daemon_side, EPOLLIN, 2));
  EXPECT_EQ(take(client), "X-Server-IP-Address: 127.0.0.1\r\n") << "only the answer's own header is the daemon's";
  ASSERT_EQ(send(client, "T1BUSU9OUw==", 12, 0), 12);
  wait_readable(daemon_side);
  ASSERT_TRUE(relay->on_client(daemon_side, EPOLLIN, 3));
  EXPECT_EQ(take(accepted), "T1BUSU9OUw==");
  EXPECT_FALSE(relay->expired(3, 1000));
  // The last traffic was at time 3, so the idle limit is counted from there and not from the
  // opening at 0.
  EXPECT_TRUE(relay->expired(3 + tunnel::idle_ms + 1, 1000));
  // The server ends the stream: the tunnel is over once its last bytes are out.
  ASSERT_EQ(send(accepted, "bye", 3, 0), 3);
  close(accepted);
  wait_readable(relay->server_fd());
  // Data and the close come in one call: false says that the tunnel is over, yet "bye" must
  // already have been passed on.
  EXPECT_FALSE(relay->on_server(daemon_side, EPOLLIN | EPOLLRDHUP, 4));
  EXPECT_EQ(take(client), "bye");
  // Tells an ordinary end from a server that never answered the connection.
  EXPECT_FALSE(relay->unreached());
  close(client);
  close(daemon_side);
}

// The RTSP server names its own loopback address as the one to send the
// POST half to; a client elsewhere is told the daemon's, as it reached it.
TEST(RtspTunnel, TheAnswerNamesTheDaemonsAddress) {
  struct Case {
    // The daemon's address with its port, as open takes it. The client is to see the address
    // alone: "[2001:db8::5]:8080" gives 2001:db8::5, without brackets or port.
    const char *what, *local;
    std::vector<std::string> pieces; // as the server sends them
    std::string seen;                // what the client gets
  };
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const Case cases[] = {
      {"IPv4",
       "192.0.2.7:80",
       {ok + "X-Server-IP-Address: 127.0.0.1\r\nPragma: no-cache\r\n\r\nRTSP"},
       ok + "X-Server-IP-Address: 192.0.2.7\r\nPragma: no-cache\r\n\r\nRTSP"},
      {"IPv6, the name in another case",
       "[2001:db8::5]:8080",
       {ok + "x-server-ip-address:127.0.0.1\r\n\r\n"},
       ok + "X-Server-IP-Address: 2001:db8::5\r\n\r\n"},
      {"the header section in pieces",
       "192.0.2.7:80",
       {"HTT", "P/1.0 200 OK\r\nX-Server-IP", "-Address: ::1\r\n", "\r\n"},
       ok + "X-Server-IP-Address: 192.0.2.7\r\n\r\n"},
      {"without the header", "192.0.2.7:80", {ok + "Server: GStreamer\r\n\r\n"}, ok + "Server: GStreamer\r\n\r\n"},
      {"no HTTP answer",
       "192.0.2.7:80",
       {"RTSP/1.0 200 OK\r\nX-Server-IP-Address: 127.0.0.1\r\n\r\n"},
       "RTSP/1.0 200 OK\r\nX-Server-IP-Address: 127.0.0.1\r\n\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Server server;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    std::string error;
    std::unique_ptr<tunnel::Relay> relay =
        tunnel::Relay::open(server.port, "GET / HTTP/1.0\r\n\r\n", "", c.local, 0, error);
    ASSERT_NE(relay, nullptr) << error;
    int accepted = accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    ASSERT_TRUE(relay->on_server(pair[1], EPOLLOUT, 1));
    // Only empties the socket; the other relay test checks the request itself.
    take(accepted);
    std::string seen;
    for (const std::string &piece : c.pieces) {
      ASSERT_EQ(send(accepted, piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
      wait_readable(relay->server_fd());
      ASSERT_TRUE(relay->on_server(pair[1], EPOLLIN, 2));
      // Gathered over all pieces, since the relay may hold back part of a header section until it
      // can tell what it is. Only the total is fixed, not which piece releases which bytes.
      seen += take(pair[0]);
    }
    EXPECT_EQ(seen, c.seen);
    close(accepted);
    close(pair[0]);
    close(pair[1]);
  }
}

TEST(RtspTunnel, AServerThatIsNotThereIsUnreached) {
  int port = 0;
  {
    // Lives just long enough to get a port number; its destructor closes the listener, so that a
    // connection to that port is refused.
    Server gone;
    port = gone.port;
  }
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
  std::string error;
  std::unique_ptr<tunnel::Relay> relay =
      tunnel::Relay::open(port, "GET /s HTTP/1.0\r\n\r\n", "", "127.0.0.1:80", 0, error);
  // A refused connection is not an error of open: it shows up later, in on_server.
  ASSERT_NE(relay, nullptr) << error;
  // A failed connection ends this wait too, as poll reports errors without being asked for them.
  struct pollfd p = {relay->server_fd(), POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_FALSE(relay->on_server(pair[1], EPOLLOUT | EPOLLERR, 1));
  // Together with the false above, this lets a caller tell a failed connection from a finished
  // stream.
  EXPECT_TRUE(relay->unreached());
  close(pair[0]);
  close(pair[1]);
}

} // namespace
