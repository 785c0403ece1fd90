/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What registration and listing share: the run directory of the
// registration files and the in-process table of capability functions.
#pragma once

#include <cstddef>

#include "kivutil.h"

namespace kiv::services {

// Registration files live in this directory; the string ends in '/'.
inline constexpr const char *run_dir = "/var/run/kiv/services/";
// Path buffers are this size: a longer path is cut to its first 255 bytes.
inline constexpr std::size_t path_size = 256;

// The run directory followed by name, cut to fit the buffer.
void format_path(char (&buf)[path_size], const char *name);

// The capability table maps a namespace to its capability function. It is
// shared by the daemon's threads, so every access takes one lock, and a
// capability function is called with the lock held: once forget() has
// returned, the forgotten function is neither running nor called again.
// The lock is recursive, so a capability function may use the registry.
void record_capabilities(const char *service_namespace, kiv_capabilities_func fn);
void forget_capabilities(const char *service_namespace);
// The text of the namespace's capability function (g_free); NULL when the
// namespace has no function or the function returned NULL.
gchar *call_capabilities(const char *service_namespace);

} // namespace kiv::services
