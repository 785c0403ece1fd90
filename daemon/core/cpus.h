/* SPDX-License-Identifier: LGPL-2.1-or-later */
// How many processors the daemon may use: those of its affinity mask
// (taskset, cpusets), fewer where the CPU quota of its cgroup (cgroup v2
// cpu.max) allows less time than they have. The default number of event
// loops.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivd::cpus {

// The processors whose time a cgroup's cpu.max grants ("QUOTA PERIOD" in
// microseconds, or "max PERIOD"): QUOTA / PERIOD rounded up, at least 1;
// nullopt for "max" (no quota) and for what cannot be read as either.
std::optional<unsigned> quota_of_cpu_max(std::string_view text);

// The path of the process's cgroup in the cgroup v2 hierarchy, from the
// contents of /proc/self/cgroup (its "0::PATH" line); nullopt when there
// is no such line or its path is not absolute.
std::optional<std::string> v2_cgroup_of(std::string_view proc_self_cgroup);

// The processors of the calling process's affinity mask; 0 when it cannot
// be read.
unsigned in_affinity_mask();

// The processors that the quotas of the cgroup at path (below the cgroup
// v2 mount root) and of its ancestors allow, the smallest of them; nullopt
// when none sets a quota.
std::optional<unsigned> cgroup_quota(const std::string &root, const std::string &path);

// The processors the process may use: its affinity mask, or the cgroup
// quota where that is smaller; at least 1.
unsigned usable();

} // namespace kivd::cpus
