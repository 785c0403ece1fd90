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

struct SetParameter {
  const gchar *parameter;
  const gchar *value;
  gint result;
};

struct NoArguments {
  gint result;
  GError **trailing;
};

struct Service {
  const gchar *service;
  gboolean result;
  GError **trailing;
};

struct TimeOfDay {
  gpointer first;
  gpointer second;
  gboolean result;
  GError **trailing;
};

struct ReadLogFile {
  gpointer argument;
  gpointer out;
  gboolean result;
  GError **trailing;
};

struct OneArgument {
  gpointer argument;
  gboolean result;
  GError **trailing;
};

struct Digest {
  gpointer argument;
  gpointer result;
  GError **trailing;
};

struct SpeedDuplex {
  gpointer first;
  gpointer second;
  gpointer third;
  gboolean result;
  GError **trailing;
};

// Runs an action (a captureless lambda) on its record through the main loop.
template <typename Record, typename Action>
void run(Record *record, Action) {
  static_assert(std::is_empty_v<Action>, "the action must not capture");
  kiv_util_main_loop_execute([](gpointer data) -> gint { return Action{}(static_cast<Record *>(data)); }, record);
}

gpointer reboot_thread_func(gpointer delay) {
  g_usleep(GPOINTER_TO_SIZE(delay));
  kiv_util_system_reboot();
  return nullptr;
}

} // namespace

extern "C" {

KIV_EXPORT void kiv_util_main_loop_execute(kiv_main_loop_func callback, gpointer data) noexcept {
  KIV_RETURN_IF_FAIL("kiv_util_main_loop_execute", callback != NULL);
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

// The result slots start at the failure value: a command that never ran
// (no command source, or one that refused it) reports failure.
constexpr gint not_run = -1;

KIV_EXPORT gint kiv_util_set_parameter(const gchar *parameter, const gchar *value) noexcept {
  SetParameter r{parameter, value, not_run};
  run(&r, [](SetParameter *a) { return a->result = policykit_durvik_set_param(a->parameter, a->value); });
  return r.result;
}

KIV_EXPORT gint kiv_util_sync_parameters(void) noexcept {
  NoArguments r{not_run, nullptr};
  run(&r, [](NoArguments *a) { return a->result = policykit_durvik_sync_parameters(); });
  return r.result;
}

KIV_EXPORT gint kiv_util_system_reboot(void) noexcept {
  NoArguments r{FALSE, nullptr};
  run(&r, [](NoArguments *a) { return a->result = policykit_system_reboot(a->trailing); });
  return zero_on_success(r.result);
}

KIV_EXPORT gint kiv_util_reload_httpd(void) noexcept {
  Service r{"httpd", FALSE, nullptr};
  run(&r, [](Service *a) { return a->result = policykit_system_reload_service(a->service, a->trailing); });
  return zero_on_success(r.result);
}

KIV_EXPORT gint kiv_util_restart_httpd(void) noexcept {
  Service r{"httpd", FALSE, nullptr};
  run(&r, [](Service *a) { return a->result = policykit_system_restart_service(a->service, a->trailing); });
  return zero_on_success(r.result);
}

KIV_EXPORT gint kiv_set_time_of_day(gpointer first, gpointer second) noexcept {
  TimeOfDay r{first, second, FALSE, nullptr};
  run(&r, [](TimeOfDay *a) { return a->result = policykit_system_set_time_of_day(a->first, a->second, a->trailing); });
  return zero_on_success(r.result);
}

KIV_EXPORT gpointer kiv_read_log_file(gpointer argument) noexcept {
  ReadLogFile r{argument, nullptr, FALSE, nullptr};
  run(&r, [](ReadLogFile *a) { return a->result = policykit_system_read_log_file(a->argument, &a->out, a->trailing); });
  if (r.result)
    return r.out;
  // Contents that a failing client stored (GLib memory) would reach nobody.
  g_free(r.out);
  return nullptr;
}

KIV_EXPORT gint kiv_update_release_file(gpointer argument) noexcept {
  OneArgument r{argument, FALSE, nullptr};
  run(&r, [](OneArgument *a) { return a->result = policykit_system_update_release_file(a->argument, a->trailing); });
  return zero_on_success(r.result);
}

KIV_EXPORT gpointer kiv_digest(gpointer argument) noexcept {
  Digest r{argument, nullptr, nullptr};
  run(&r, [](Digest *a) {
        a->result = policykit_system_digest(a->argument, a->trailing);
        return static_cast<gint>(a->result != nullptr);
      });
  return r.result;
}

KIV_EXPORT void kiv_get_network_speed_duplex(gpointer first, gpointer second, gpointer third) noexcept {
  SpeedDuplex r{first, second, third, FALSE, nullptr};
  run(&r, [](SpeedDuplex *a) {
        return a->result = policykit_system_get_network_speed_duplex(a->first, a->second, a->third, a->trailing);
      });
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
