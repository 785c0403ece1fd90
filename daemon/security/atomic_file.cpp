// SPDX-License-Identifier: LGPL-2.1-or-later
#include "atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "holders.h"

namespace state_file {
namespace {

// Writes all of data to fd; false (with errno) on failure.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take only part of the data, so the loop drops what was written and goes on with
    // the rest.
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A path without a slash gives ".", so the directory sync also works for a relative file name.
std::string directory_of(const std::string &path) {
  g_autofree gchar *dir = g_path_get_dirname(path.c_str());
  return dir;
}

} // namespace

bool replace(const std::string &path, std::string_view text, const std::function<void()> &before_rename,
             std::string &error) {
  const std::string tmp = path + ".new";
  // A crash can leave the temporary file behind, and O_EXCL would then make each later open fail.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + tmp + ": " + g_strerror(errno);
    return false;
  }
  // fchmod sets the exact mode whatever the umask took from open's. The data is synced before the
  // rename; otherwise a power loss could leave the new name on an empty or partial file.
  bool ok = fchmod(fd, 0600) == 0 && write_all(fd, text) && fsync(fd) == 0;
  // close and unlink may overwrite errno, so the first failure's value is kept for the message.
  int saved = errno;
  // close can itself report a failed write, which counts only when nothing failed earlier.
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    error = "cannot write " + tmp + ": " + g_strerror(saved);
    unlink(tmp.c_str());
    return false;
  }
  if (before_rename)
    before_rename();
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + g_strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  int dir = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  kiv::scope_exit close_dir([dir] {
    if (dir >= 0)
      close(dir);
  });
  if (dir < 0 || fsync(dir) != 0) {
    // The new file is in place; only its durability across a power loss is
    // in doubt.
    g_warning("cannot sync the directory of %s: %s", path.c_str(), g_strerror(errno));
  }
  return true;
}

} // namespace state_file
