// SPDX-License-Identifier: LGPL-2.1-or-later
// Privileged operations, run in the thread of the daemon's main loop through
// the command source while the caller waits; the delayed reboot.
#include "kivutil.h"

#include <type_traits>

#include "command_source.h"
#include "common/holders.h"
#include "common/log.h"
#include "policykit_durvik.h"
#include "policykit_system.h"

namespace {

// Created by the first command and kept for the life of the process.
CommandSource *command_source = nullptr;
GMutex command_source_lock;

// What the command source carries to the main loop: the callback and its data.
struct Command {
  kiv_main_loop_func callback;
  gpointer data;
};

gint main_loop_dispatch(gpointer, gpointer command) {
  auto *c = static_cast<Command *>(command);
  return c->callback(c->data);
}

// 0 for a client's non-zero (success) result, -1 otherwise.
gint zero_on_success(gboolean result) { return result ? 0 : -1; }

// Runs fn on the main loop's thread through the command source while the
// caller waits, and gives its result; fallback when it never ran (no
// command source, or one that refused the command). The command's own
// result, as the command source sees it, is fn's result, or for a pointer
// whether it is set.
template <typename Result, typename F>
Result on_main_loop(Result fallback, F fn) {
  struct Call {
    F &fn;
    Result result;
  } call{fn, fallback};
  kiv_util_main_loop_execute(
      [](gpointer data) -> gint {
        auto *c = static_cast<Call *>(data);
        c->result = c->fn();
        if constexpr (std::is_pointer_v<Result>)
          return static_cast<gint>(c->result != nullptr);
        else
          return static_cast<gint>(c->result);
      },
      &call);
  return call.result;
}

gpointer reboot_thread_func(gpointer delay) {
  g_usleep(GPOINTER_TO_SIZE(delay));
  kiv_util_system_reboot();
  return nullptr;
}

} // namespace

extern "C" {

KIV_EXPORT void kiv_util_main_loop_execute(kiv_main_loop_func callback, gpointer data) noexcept {
  KIV_RETURN_IF_FAIL(callback != NULL);
  CommandSource *source;
  {
    kiv::mutex_guard guard(&command_source_lock);
    if (command_source == nullptr)
      command_source = command_source_new(main_loop_dispatch, nullptr);
    source = command_source;
  }
  // Not made: nothing runs, and the next command tries again.
  if (source == nullptr)
    return;
  Command command{callback, data};
  command_source_execute(source, 0, &command);
}

// A command that never ran reports failure: -1 for the parameter client's
// result codes, FALSE for the system-operations client's.
constexpr gint not_run = -1;

KIV_EXPORT gint kiv_util_set_parameter(const gchar *parameter, const gchar *value) noexcept {
  return on_main_loop(not_run, [&] { return policykit_durvik_set_param(parameter, value); });
}

KIV_EXPORT gint kiv_util_sync_parameters(void) noexcept {
  return on_main_loop(not_run, [] { return policykit_durvik_sync_parameters(); });
}

KIV_EXPORT gint kiv_util_system_reboot(void) noexcept {
  return zero_on_success(on_main_loop<gboolean>(FALSE, [] { return policykit_system_reboot(nullptr); }));
}

KIV_EXPORT gint kiv_util_reload_httpd(void) noexcept {
  return zero_on_success(on_main_loop<gboolean>(FALSE, [] { return policykit_system_reload_service("httpd", nullptr); }));
}

KIV_EXPORT gint kiv_util_restart_httpd(void) noexcept {
  return zero_on_success(on_main_loop<gboolean>(FALSE, [] { return policykit_system_restart_service("httpd", nullptr); }));
}

KIV_EXPORT gint kiv_set_time_of_day(gpointer first, gpointer second) noexcept {
  return zero_on_success(
      on_main_loop<gboolean>(FALSE, [&] { return policykit_system_set_time_of_day(first, second, nullptr); }));
}

KIV_EXPORT gpointer kiv_read_log_file(gpointer argument) noexcept {
  gpointer out = nullptr;
  // The out value is the client's opaque value, of an ownership the library
  // does not know: on failure it is left alone, whatever was stored.
  if (on_main_loop<gboolean>(FALSE, [&] { return policykit_system_read_log_file(argument, &out, nullptr); }))
    return out;
  return nullptr;
}

KIV_EXPORT gint kiv_update_release_file(gpointer argument) noexcept {
  return zero_on_success(
      on_main_loop<gboolean>(FALSE, [&] { return policykit_system_update_release_file(argument, nullptr); }));
}

KIV_EXPORT gpointer kiv_digest(gpointer argument) noexcept {
  return on_main_loop<gpointer>(nullptr, [&] { return policykit_system_digest(argument, nullptr); });
}

KIV_EXPORT void kiv_get_network_speed_duplex(gpointer first, gpointer second, gpointer third) noexcept {
  on_main_loop<gboolean>(FALSE, [&] { return policykit_system_get_network_speed_duplex(first, second, third, nullptr); });
}

// The line number that the reboot-thread failure has always reported; log
// readers match on the whole line.
constexpr int reboot_log_line = 1316;

KIV_EXPORT gint kiv_util_delay_reboot(gulong delay_us) noexcept {
  // g_thread_new would abort the daemon when no thread can be started.
  GThread *thread = g_thread_try_new("reboot_thread", reboot_thread_func, GSIZE_TO_POINTER(delay_us), nullptr);
  if (thread == nullptr) {
    KIV_WARNING("%s%s:%d Failed to create the reboot thread", "kiv_util_delay_reboot", reboot_log_line);
    return -1;
  }
  // Not joined: the thread ends by itself.
  g_thread_unref(thread);
  return 0;
}

} // extern "C"
