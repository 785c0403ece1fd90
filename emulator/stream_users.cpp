// SPDX-License-Identifier: LGPL-2.1-or-later
#include "stream_users.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "common/base64.h"
#include "common/holders.h"

namespace kivemu {
namespace {

// Turns a users file into a map from user name to password and level rank. The file is read whole
// through one descriptor, and its first line then picks the parser: the daemon's format if it
// equals this header, a key file otherwise. Both parsers fill a map local to the loader, which
// reaches the caller only after the whole file has parsed and given at least one user.
constexpr std::string_view daemon_header = "kiv-onvif-users 1";

// The daemon's format, after its header line.
// The rank of a level of the daemon's users, higher for more rights.
int level_rank(std::string_view level) {
  constexpr std::pair<std::string_view, int> ranks[] = {{"User", 1}, {"Operator", 2}, {"Administrator", 3}};
  for (const auto &[name, rank] : ranks)
    if (level == name)
      return rank;
  // An unknown level is not an error: its user is kept with rank 0, like those of a key file.
  return 0;
}

bool parse_daemon_users(std::string_view text, const std::string &path, std::map<std::string, StreamUser> *users,
                        std::string *error) {
  size_t line_no = 1;
  while (!text.empty()) {
    line_no++;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t sp1 = line.find(' ');
    // For "User YQ== Yg==" the spaces are at 4 and 9, giving name "a", password "b" and rank 1. An
    // empty line has no spaces and fails the whole file.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    std::string name, password;
    if (sp2 == std::string_view::npos || !kiv::decode_base64(line.substr(sp1 + 1, sp2 - sp1 - 1), name) ||
        !kiv::decode_base64(line.substr(sp2 + 1), password)) {
      *error = path + ":" + std::to_string(line_no) + ": expected a level, a name and a password in Base64";
      return false;
    }
    (*users)[name] = {std::move(password), level_rank(line.substr(0, sp1))};
  }
  return true;
}

bool parse_key_file(const std::string &text, const std::string &path, std::map<std::string, StreamUser> *users,
                    std::string *error) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_autoptr(GError) e = nullptr;
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &e)) {
    *error = path + ": " + e->message;
    return false;
  }
  gsize n = 0;
  // Without a [users] group this gives null and the map stays empty, which the caller reports as a
  // file with no user.
  g_auto(GStrv) names = g_key_file_get_keys(file, "users", &n, nullptr);
  for (gsize i = 0; names != nullptr && i < n; i++) {
    g_autofree gchar *password = g_key_file_get_value(file, "users", names[i], nullptr);
    if (password == nullptr || *password == '\0') {
      *error = path + ": [users] " + names[i] + " has an empty password";
      return false;
    }
    (*users)[names[i]] = {password, 0};
  }
  return true;
}

// Reads path (a regular file its owner alone may read) into *text, with its
// status in *st.
bool read_private(const std::string &path, std::string *text, GStatBuf *st, std::string *error) {
  kiv::unique_fd fd(g_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd) {
    *error = "cannot read " + path + ": " + g_strerror(errno);
    return false;
  }
  // Asking the descriptor, not the path, ties the status to the file being read even if the path
  // is replaced meanwhile.
  bool ok = fstat(fd.get(), st) == 0;
  // Any group or other bit refuses the file: 0640 leaves 040 here, 0600 leaves 0.
  if (ok && (st->st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    *error = path + " holds passwords and must be accessible by its owner only (chmod 600)";
    return false;
  }
  char buf[4096];
  ssize_t n = 0;
  while (ok && (n = read(fd.get(), buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    else
      text->append(buf, static_cast<size_t>(n));
  }
  // Keeps the errno of a failed fstat or read from being changed by later calls.
  int saved = errno;
  // The buffer held passwords: wipe it.
  memset(buf, 0, sizeof buf);
  if (!ok)
    *error = "cannot read " + path + ": " + g_strerror(saved);
  return ok;
}

} // namespace

bool load_stream_user_levels(const std::string &path, std::map<std::string, StreamUser> *users, GStatBuf *st,
                             std::string *error) {
  std::string text;
  if (!read_private(path, &text, st, error))
    return false;
  std::map<std::string, StreamUser> read;
  std::string_view view(text);
  // The min covers a header without a newline: at 17 bytes, substr(18) would throw, while
  // substr(17) is empty.
  bool ok = view.substr(0, view.find('\n')) == daemon_header
                ? parse_daemon_users(view.substr(std::min(view.size(), daemon_header.size() + 1)), path, &read, error)
                : parse_key_file(text, path, &read, error);
  // The text held passwords: wipe the copy.
  memset(text.data(), 0, text.size());
  if (ok && read.empty()) {
    *error = path + " defines no user";
    ok = false;
  }
  if (ok)
    *users = std::move(read);
  return ok;
}

bool load_stream_users(const std::string &path, std::map<std::string, std::string> *users, std::string *error) {
  GStatBuf st;
  std::map<std::string, StreamUser> read;
  if (!load_stream_user_levels(path, &read, &st, error))
    return false;
  // Reached only after a successful load, so a failure leaves the caller's users as they were.
  users->clear();
  for (auto &[name, user] : read)
    (*users)[name] = std::move(user.password);
  return true;
}

} // namespace kivemu
