/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Test control of the policykit stand-ins: what the system-operations client
// was asked, the results it gives, and doubles for the parameter-handler
// client.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace policykit_control {

// One system operation as asked: its name without the policykit_system_
// prefix, the opaque pointer arguments in order, the service name of
// reload/restart, whether the trailing error pointer was NULL, and the
// calling thread.
struct SystemCall {
  std::string operation;
  std::vector<const void *> args;
  std::string service;
  bool trailing_null;
  GThread *thread;
};

// Forgets calls, results and doubles: every operation succeeds (1), digest
// gives NULL and read_log_file stores nothing.
void reset();
std::vector<SystemCall> system_calls();
// Waits up to timeout_ms until at least n operations were asked.
bool wait_for_system_calls(size_t n, int timeout_ms = 5000);
// The value operation returns (a gboolean-style int, or for "digest" the
// pointer value).
void set_result(const std::string &operation, intptr_t result);
// What read_log_file stores through its out pointer (nullptr: nothing).
void set_log_file_out(gpointer out);
// While text is set, read_log_file stores a new copy of it (g_free), whatever
// its result; nullptr goes back to set_log_file_out's value. A copy stored by
// a failing call is not the library's to free: the test releases it
// (last_log_file_out).
void set_log_file_contents(const char *text);
// What read_log_file last stored through its out pointer (nullptr: nothing
// since reset).
gpointer last_log_file_out();

// Replace the parameter-handler client's calls; empty functions restore
// the writes through the parameter service.
void set_durvik_double(std::function<gint(const gchar *, const gchar *)> set_param,
                       std::function<gint()> sync_parameters);

} // namespace policykit_control
