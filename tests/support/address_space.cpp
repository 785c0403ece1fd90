// SPDX-License-Identifier: LGPL-2.1-or-later
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <glib.h>

#include "kivtest.h"

namespace kivtest {

void limit_address_space(size_t headroom) {
  g_autofree gchar *status = nullptr;
  g_file_get_contents("/proc/self/status", &status, nullptr, nullptr);
  const gchar *line = status != nullptr ? strstr(status, "VmSize:") : nullptr;
  if (line == nullptr)
    _exit(2);
  const rlim_t used = g_ascii_strtoull(line + strlen("VmSize:"), nullptr, 10) * 1024;
  const struct rlimit limit = {used + headroom, used + headroom};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    _exit(3);
}

} // namespace kivtest
