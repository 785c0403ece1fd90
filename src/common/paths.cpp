// SPDX-License-Identifier: LGPL-2.1-or-later
#include "common/paths.h"

#include <glib.h>

#include "common/holders.h"

namespace kiv {
namespace {
GMutex root_mutex;
std::string test_root;
} // namespace

std::string fixed_path(const char *path) {
  // Held until the result is built, so a concurrent set_test_root cannot change the string midway.
  mutex_guard lock(&root_mutex);
  if (test_root.empty())
    return path;
  // Joined without a separator: "/tmp/t" and "/etc/x" give "/tmp/t/etc/x".
  return test_root + path;
}

void set_test_root(const char *root) {
  mutex_guard lock(&root_mutex);
  test_root = root ? root : "";
}

} // namespace kiv
