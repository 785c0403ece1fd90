// SPDX-License-Identifier: LGPL-2.1-or-later
#include "kivtest.h"

namespace kivtest {

// Runs a GMainContext on a thread of its own. The constructor readies the mutex and condition
// before starting the thread, which uses both, then blocks until an idle callback sets running_
// from inside the loop. Later work is posted to the context and waited for; destruction quits the
// loop, joins the thread and drains the context before releasing it.
MainLoopThread::MainLoopThread(GMainContext *context)
    : context_(context != nullptr ? g_main_context_ref(context) : g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  g_mutex_init(&mutex_);
  g_cond_init(&cond_);
  thread_ = g_thread_new("kivtest-main-loop", thread_main, this);
  g_mutex_lock(&mutex_);
  while (!running_)
    g_cond_wait(&cond_, &mutex_);
  g_mutex_unlock(&mutex_);
}

gpointer MainLoopThread::thread_main(gpointer data) {
  auto *self = static_cast<MainLoopThread *>(data);
  // GIO operations started on this thread then deliver their callbacks through this context.
  g_main_context_push_thread_default(self->context_);
  // Announce readiness from inside the loop, so that the context is owned
  // by this thread before the constructor returns.
  GSource *ready = g_idle_source_new();
  g_source_set_callback(
      ready,
      [](gpointer d) -> gboolean {
        auto *s = static_cast<MainLoopThread *>(d);
        g_mutex_lock(&s->mutex_);
        s->running_ = true;
        g_cond_broadcast(&s->cond_);
        g_mutex_unlock(&s->mutex_);
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  g_source_attach(ready, self->context_);
  g_source_unref(ready);
  g_main_loop_run(self->loop_);
  g_main_context_pop_thread_default(self->context_);
  return nullptr;
}

// The call record lives on this stack frame, so the function must not return before done is set.
// On the loop thread itself the invoke runs fn at once, and the wait finds done already true.
void MainLoopThread::run_sync(const std::function<void()> &fn) {
  struct Call {
    const std::function<void()> *fn;
    GMutex mutex;
    GCond cond;
    bool done;
  } call{&fn, {}, {}, false};
  g_mutex_init(&call.mutex);
  g_cond_init(&call.cond);
  g_main_context_invoke(
      context_,
      [](gpointer d) -> gboolean {
        auto *c = static_cast<Call *>(d);
        (*c->fn)();
        g_mutex_lock(&c->mutex);
        c->done = true;
        g_cond_broadcast(&c->cond);
        g_mutex_unlock(&c->mutex);
        return G_SOURCE_REMOVE;
      },
      &call);
  g_mutex_lock(&call.mutex);
  while (!call.done)
    g_cond_wait(&call.cond, &call.mutex);
  g_mutex_unlock(&call.mutex);
  g_mutex_clear(&call.mutex);
  g_cond_clear(&call.cond);
}

MainLoopThread::~MainLoopThread() {
  GMainLoop *loop = loop_;
  g_main_context_invoke(
      context_,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop *>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  // Once joined, the thread no longer owns the context, so this thread can iterate it below.
  g_thread_join(thread_);
  // Run what is left (finalisers queued on this context) before releasing it.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  g_cond_clear(&cond_);
  g_mutex_clear(&mutex_);
}

} // namespace kivtest
