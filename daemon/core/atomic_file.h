/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Files of the daemon's state directory, replaced atomically: the new
// contents go to a file beside the old one, are flushed to the disk, and
// take its name in one rename, so that a crash or a power loss leaves the
// old file or the new one, never a torn one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kivd::atomic_file {

// Replaces the file at path with contents, readable and writable by its
// owner only (0600) unless mode says otherwise: write to a new file beside
// it (path + ".new", created afresh), fsync, rename, then fsync of the
// directory. False with a message for the operator on failure (the old file
// intact). before_rename is a test seam: it runs once the new file is
// synced, before it takes the name.
bool replace(const std::string &path, std::string_view contents, std::string &error, unsigned mode = 0600,
             const std::function<void()> &before_rename = {});

// Reads the whole file at path into contents. False when it cannot be
// read; missing is then true when the file does not exist.
bool read(const std::string &path, std::string &contents, bool &missing, std::string &error);

// Creates the directory at path (and its parents) for the daemon alone
// (0700) when it does not exist. False with a message on failure.
bool make_directory(const std::string &path, std::string &error);

} // namespace kivd::atomic_file
