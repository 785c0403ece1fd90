/* SPDX-License-Identifier: LGPL-2.1-or-later */
// RTSP tunnelled in HTTP on the web service's port: a client opens a GET
// that carries the RTSP server's answers and the stream, and a POST that
// carries its RTSP requests in Base64, both named by one x-sessioncookie
// (Streaming.xml, RTSP over HTTP). The camera's RTSP server speaks the
// tunnel itself, so the daemon recognises either half by its header section
// and relays it, byte for byte in both directions, to that server; the
// RTSP server pairs the halves and authenticates the client. A relay is
// driven by the event loop that owns its connection: it never blocks.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "holders.h"

namespace kivd::rtsp_tunnel {

enum class Kind {
  incomplete, // the header section is not all in yet
  no,         // an ordinary request
  yes,        // one half of a tunnel
};

// Whether in, the bytes of a connection from the start of a request, begins
// with the header section of a tunnel's half: a GET whose Accept names
// application/x-rtsp-tunnelled, or a POST of that Content-Type, with an
// x-sessioncookie either way. Only the first max_header_bytes are looked at.
Kind recognise(std::string_view in, size_t max_header_bytes);

// Bytes waiting for a side beyond which the other side is not read until
// this one has taken some: what a slow client (or camera) costs the daemon.
inline constexpr size_t to_client_bound = 256 * 1024;
inline constexpr size_t to_server_bound = 64 * 1024;
// The most of the server's answer held back until its header section is
// complete.
inline constexpr size_t head_bound = 16 * 1024;
// A tunnel through which nothing has moved for this long holds no RTSP
// session (a session is kept alive at least every minute): it is closed.
inline constexpr gint64 idle_ms = 5 * 60 * 1000;

// One half of a tunnel: the client's connection (owned by its event loop)
// and the daemon's connection to the RTSP server (owned here).
class Relay {
public:
  // Starts connecting to the RTSP server at port on this host's loopback,
  // with first (the client's bytes so far) and pending (answers the client
  // has still to get) queued; local is the address the client reached the
  // daemon at ("host:port", an IPv6 host in brackets), which the server's
  // answer names as X-Server-IP-Address (clients send the POST half there;
  // the server names its loopback). nullptr with error set when no socket
  // could be made.
  static std::unique_ptr<Relay> open(int port, std::string first, std::string pending, std::string_view local,
                                     gint64 now, std::string &error);

  int server_fd() const { return server_.get(); }
  // Moves what the sockets let through after the client's socket (or the
  // server's) reported events; false once the tunnel is over: a side
  // closed or failed. Nothing waits.
  bool on_client(int client_fd, uint32_t events, gint64 now);
  bool on_server(int client_fd, uint32_t events, gint64 now);
  // The epoll events each socket is to be watched for.
  uint32_t client_events() const;
  uint32_t server_events() const;
  // Whether the RTSP server was never reached (the connection failed
  // before it said anything): the client is then told 503.
  bool unreached() const { return !connected_ && failed_; }
  // Nothing moved since idle_ms, or output waits for the client without
  // progress for longer than send_timeout_ms.
  bool expired(gint64 now, gint64 send_timeout_ms) const;

  explicit Relay(kiv::unique_fd server) : server_(std::move(server)) {}

private:
  bool pump(int client_fd, gint64 now);
  void settle_head();
  bool finished() const;

  kiv::unique_fd server_;
  std::string to_server, to_client;
  std::string head_;       // the server's first bytes, until its header section is in
  bool head_done_ = false; // head_ went to the client
  std::string address_;    // the daemon's address as the client reached it
  size_t to_server_sent = 0, to_client_sent = 0;
  bool connected_ = false, failed_ = false;
  bool client_eof_ = false, server_eof_ = false;
  gint64 last_moved_ = 0, last_client_write_ = 0;
};

} // namespace kivd::rtsp_tunnel
