// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/service_manager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "holders.h"

namespace kivd::service_manager {

bool notify(std::string_view state) {
  const char *socket_path = g_getenv("NOTIFY_SOCKET");
  if (socket_path == nullptr || *socket_path == '\0')
    return false;
  struct sockaddr_un sa = {};
  sa.sun_family = AF_UNIX;
  size_t length = strlen(socket_path);
  // An abstract socket is written with a leading '@'.
  if ((socket_path[0] != '/' && socket_path[0] != '@') || length >= sizeof sa.sun_path)
    return false;
  // The length check above leaves at least one byte of the zeroed sun_path after the copy, so a
  // filesystem path stays NUL-terminated.
  memcpy(sa.sun_path, socket_path, length);
  if (sa.sun_path[0] == '@')
    sa.sun_path[0] = '\0';
  kiv::unique_fd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd)
    return false;
  // The size must stop at the name's last byte: in an abstract address trailing zeros count as
  // part of the name, so passing sizeof sa would address a different socket. "@abc" gives the
  // offset of sun_path plus 4.
  socklen_t size = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length);
  ssize_t sent;
  do
    sent = sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<struct sockaddr *>(&sa), size);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(state.size());
}

guint64 watchdog_interval_us() {
  const char *usec = g_getenv("WATCHDOG_USEC");
  if (usec == nullptr)
    return 0;
  // The variables are inherited by child processes, so a PID other than ours means the watchdog is
  // meant for another process; a malformed one counts the same.
  if (const char *pid = g_getenv("WATCHDOG_PID")) {
    guint64 who = 0;
    if (!g_ascii_string_to_unsigned(pid, 10, 1, G_MAXINT, &who, nullptr) || who != static_cast<guint64>(getpid()))
      return 0;
  }
  guint64 interval = 0;
  // The minimum of 1 makes "0" fail like malformed text, so both return 0.
  if (!g_ascii_string_to_unsigned(usec, 10, 1, G_MAXUINT64, &interval, nullptr))
    return 0;
  return interval;
}

} // namespace kivd::service_manager
