// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/atomic_file.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "holders.h"

namespace kivd::atomic_file {
namespace {

// Replaces, reads and prepares files for the daemon's state, reporting failures as text for the
// operator. A replacement is written and flushed under a temporary name before it takes the real
// one, so a failure up to the rename leaves the old file in place.
std::string failed(const char *what, const std::string &path, int err) {
  return std::string("cannot ") + what + " " + path + ": " + g_strerror(err);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take less than it was given: if 4 of 10 bytes go out, the loop continues with the
    // other 6.
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

} // namespace

bool replace(const std::string &path, std::string_view contents, std::string &error, unsigned mode,
             const std::function<void()> &before_rename) {
  std::string temporary = path + ".new";
  // What an earlier crash left there goes, and the new file is created, so
  // that nothing found at its name (a link) is written through.
  g_unlink(temporary.c_str());
  kiv::unique_fd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    error = failed("create", temporary, errno);
    return false;
  }
  // The mode exactly, whatever the umask.
  bool ok =
      fchmod(fd.get(), static_cast<mode_t>(mode & 07777)) == 0 && write_all(fd.get(), contents) && fsync(fd.get()) == 0;
  int err = errno;
  if (close(fd.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    error = failed("write", temporary, err);
    g_unlink(temporary.c_str());
    return false;
  }
  if (before_rename)
    before_rename();
  if (g_rename(temporary.c_str(), path.c_str()) != 0) {
    error = failed("rename to", path, errno);
    g_unlink(temporary.c_str());
    return false;
  }
  // The rename itself is made durable with the directory.
  kiv::gunique<> dir(g_path_get_dirname(path.c_str()));
  kiv::unique_fd dfd(open(dir.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dfd || fsync(dfd.get()) != 0) {
    // The new file is in place; only whether its name survives a power
    // loss is in doubt.
    g_warning("cannot sync the directory of %s: %s", path.c_str(), g_strerror(errno));
  }
  return true;
}

bool read(const std::string &path, std::string &contents, bool &missing, std::string &error) {
  gchar *text = nullptr;
  gsize length = 0;
  g_autoptr(GError) gerr = nullptr;
  missing = false;
  if (!g_file_get_contents(path.c_str(), &text, &length, &gerr)) {
    // error is filled for a missing file as well, so callers tell the cases apart by missing.
    missing = g_error_matches(gerr, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    error = gerr->message;
    return false;
  }
  kiv::gunique<> owned(text);
  contents.assign(text, length);
  return true;
}

bool make_directory(const std::string &path, std::string &error) {
  // A directory that already exists counts as success and keeps its modes.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    error = failed("create the state directory", path, errno);
    return false;
  }
  return true;
}

} // namespace kivd::atomic_file
