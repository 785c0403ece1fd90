// SPDX-License-Identifier: LGPL-2.1-or-later
#include "command_source.h"

#include <atomic>

#include "command_source_control.h"

struct _CommandSource {
  CommandSourceDispatch dispatch;
  gpointer user_data;
};

namespace {

std::atomic<guint> created{0};
std::atomic<guint> failing_news{0};
std::atomic<bool> refusing{false};

// One command handed to the main loop's thread, on the caller's stack.
struct Job {
  CommandSource *source;
  gpointer command;
  gint result;
  GMutex mutex;
  GCond cond;
  bool done;
};

gboolean run_job(gpointer data) {
  auto *job = static_cast<Job *>(data);
  gint result = job->source->dispatch(job->source->user_data, job->command);
  g_mutex_lock(&job->mutex);
  job->result = result;
  job->done = true;
  g_cond_signal(&job->cond);
  g_mutex_unlock(&job->mutex);
  return G_SOURCE_REMOVE;
}

} // namespace

extern "C" {

CommandSource *command_source_new(CommandSourceDispatch dispatch, gpointer user_data) {
  g_return_val_if_fail(dispatch != nullptr, nullptr);
  for (guint left = failing_news.load(); left > 0;)
    if (failing_news.compare_exchange_weak(left, left - 1))
      return nullptr;
  auto *source = g_new0(CommandSource, 1);
  source->dispatch = dispatch;
  source->user_data = user_data;
  created.fetch_add(1);
  return source;
}

gint command_source_execute(CommandSource *source, gint flags, gpointer command) {
  g_return_val_if_fail(source != nullptr, -1);
  g_return_val_if_fail(flags == 0, -1);
  if (refusing.load())
    return -1;
  GMainContext *context = g_main_context_default();
  // The loop's own thread would wait for itself.
  if (g_main_context_is_owner(context))
    return source->dispatch(source->user_data, command);

  // Nobody runs the default context: run the command here, as its owner.
  if (g_main_context_acquire(context)) {
    gint result = source->dispatch(source->user_data, command);
    g_main_context_release(context);
    return result;
  }

  Job job{source, command, 0, {}, {}, false};
  g_mutex_init(&job.mutex);
  g_cond_init(&job.cond);
  GSource *idle = g_idle_source_new();
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  g_source_set_callback(idle, run_job, &job, nullptr);
  g_source_attach(idle, context);

  // The owner of the default context runs the job. While nobody owns it (no
  // loop runs yet, or the loop has just stopped) the caller takes the
  // context over and runs the job itself, so that no command waits forever.
  g_mutex_lock(&job.mutex);
  while (!job.done) {
    gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_MILLISECOND;
    if (g_cond_wait_until(&job.cond, &job.mutex, deadline) || job.done)
      continue;
    g_mutex_unlock(&job.mutex);
    if (g_main_context_acquire(context)) {
      while (!g_source_is_destroyed(idle))
        g_main_context_iteration(context, FALSE);
      g_main_context_release(context);
    }
    g_mutex_lock(&job.mutex);
  }
  g_mutex_unlock(&job.mutex);
  g_source_unref(idle);
  g_cond_clear(&job.cond);
  g_mutex_clear(&job.mutex);
  return job.result;
}

void command_source_free(CommandSource *source) { g_free(source); }

guint command_source_control_created(void) { return created.load(); }

void command_source_control_fail_new(guint count) { failing_news.store(count); }

void command_source_control_refuse(gboolean refuse) { refusing.store(refuse != FALSE); }

} // extern "C"
