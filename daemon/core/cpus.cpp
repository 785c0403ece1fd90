// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <glib.h>

#include "holders.h"

namespace kivd::cpus {
namespace {

// A whole unsigned decimal number of at most 19 digits (no sign, no space).
std::optional<guint64> number(std::string_view s) {
  // Nineteen digits stay below 10^19, which a guint64 holds, so the loop below needs no overflow
  // check.
  if (s.empty() || s.size() > 19)
    return std::nullopt;
  guint64 n = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    n = n * 10 + static_cast<guint64>(c - '0');
  }
  return n;
}

// Trims both ends. Once a first character to keep is found, the search from the end finds one too,
// so the length cannot wrap; blank text gives an empty view.
std::string_view strip(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\n");
  if (b == std::string_view::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// The contents of a file, or nullopt.
std::optional<std::string> read_file(const std::string &path) {
  g_autofree gchar *raw = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &len, nullptr))
    return std::nullopt;
  return std::string(raw, len);
}

} // namespace

std::optional<unsigned> quota_of_cpu_max(std::string_view text) {
  text = strip(text);
  size_t space = text.find(' ');
  if (space == std::string_view::npos)
    return std::nullopt;
  // "max" is no number: no quota.
  std::optional<guint64> q = number(text.substr(0, space));
  // Anything after the period, even a second space, is no digit, so number() rejects the whole
  // text.
  std::optional<guint64> period = number(text.substr(space + 1));
  if (!q || !period || *q == 0 || *period == 0)
    return std::nullopt;
  // Rounds up by the remainder, as adding the period to the quota first could overflow: "150000
  // 100000" gives 1 + 1 = 2, "50000 100000" gives 0 + 1 = 1.
  guint64 n = *q / *period + (*q % *period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::clamp<guint64>(n, 1, G_MAXUINT));
}

std::optional<std::string> v2_cgroup_of(std::string_view proc_self_cgroup) {
  while (!proc_self_cgroup.empty()) {
    size_t eol = proc_self_cgroup.find('\n');
    std::string_view line = proc_self_cgroup.substr(0, eol);
    proc_self_cgroup = eol == std::string_view::npos ? std::string_view() : proc_self_cgroup.substr(eol + 1);
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind("0::", 0) != 0)
      continue;
    std::string_view path = line.substr(3);
    if (path.empty() || path.front() != '/')
      return std::nullopt;
    return std::string(path);
  }
  return std::nullopt;
}

unsigned in_affinity_mask() {
  // The kernel refuses a set smaller than its own mask (EINVAL): grow it.
  for (int n = 1024; n <= (1 << 22); n *= 2) {
    cpu_set_t *set = CPU_ALLOC(n);
    if (set == nullptr)
      return 0;
    kiv::scope_exit free_set([set] { CPU_FREE(set); });
    // The size is in bytes, rounded up to whole mask words; the _S macros and the kernel call must
    // all get this same value.
    size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0)
      return static_cast<unsigned>(CPU_COUNT_S(size, set));
    if (errno != EINVAL)
      return 0;
  }
  return 0;
}

std::optional<unsigned> cgroup_quota(const std::string &root, const std::string &path) {
  // A quota anywhere above the process's cgroup limits it too.
  std::optional<unsigned> smallest;
  std::string at = path;
  for (;;) {
    std::optional<std::string> text = read_file(root + (at == "/" ? "" : at) + "/cpu.max");
    // A level whose file is missing, unreadable or says "max" leaves the smallest as it is, and
    // the walk goes on upwards.
    if (std::optional<unsigned> q = text ? quota_of_cpu_max(*text) : std::nullopt)
      smallest = std::min(smallest.value_or(*q), *q);
    if (at == "/" || at.empty())
      break;
    size_t slash = at.rfind('/');
    // "/a/b" becomes "/a", then "/", which is read as the last level. A path without a slash also
    // goes to "/", so the loop ends.
    at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
  }
  return smallest;
}

unsigned usable() {
  unsigned n = in_affinity_mask();
  if (n == 0)
    n = std::thread::hardware_concurrency();
  std::optional<std::string> self = read_file("/proc/self/cgroup");
  std::optional<std::string> path = self ? v2_cgroup_of(*self) : std::nullopt;
  // hardware_concurrency() may return 0 as well; the quota then stands alone instead of losing to
  // that 0 in the minimum. With 8 processors and a quota of 2 the result is 2.
  if (std::optional<unsigned> q = path ? cgroup_quota("/sys/fs/cgroup", *path) : std::nullopt)
    n = n == 0 ? *q : std::min(n, *q);
  return std::max(1U, n);
}

} // namespace kivd::cpus
