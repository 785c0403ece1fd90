#include "command_source.h"

#include <atomic>

#include "command_source_control.h"

struct _CommandSource {
  CommandSourceDispatch dispatch;
  gpointer user_data;
};

namespace {

std::atomic<guint> created{0};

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
  auto *source = g_new0(CommandSource, 1);
  source->dispatch = dispatch;
  source->user_data = user_data;
  created.fetch_add(1);
  return source;
}

gint command_source_execute(CommandSource *source, gint flags, gpointer command) {
  g_return_val_if_fail(source != nullptr, -1);
  g_return_val_if_fail(flags == 0, -1);
  GMainContext *context = g_main_context_default();
  // The loop's own thread would wait for itself.
  if (g_main_context_is_owner(context))
    return source->dispatch(source->user_data, command);

  Job job{source, command, 0, {}, {}, false};
  g_mutex_init(&job.mutex);
  g_cond_init(&job.cond);
  // Runs at once here when no thread owns the context, else in its owner.
  g_main_context_invoke(context, run_job, &job);
  g_mutex_lock(&job.mutex);
  while (!job.done)
    g_cond_wait(&job.cond, &job.mutex);
  g_mutex_unlock(&job.mutex);
  g_cond_clear(&job.cond);
  g_mutex_clear(&job.mutex);
  return job.result;
}

void command_source_free(CommandSource *source) { g_free(source); }

guint command_source_control_created(void) { return created.load(); }

} // extern "C"
