// SPDX-License-Identifier: LGPL-2.1-or-later
// Built into the suites, and the kiv-emulator they start, only under
// ThreadSanitizer. GLib's mutexes, condition variables and one-time guards
// are futex-based code that TSan cannot see into, and a function handed to
// a main context reaches its thread through GLib's own (invisible) locks.
// These wrappers stand in for the GLib entry points that our code and GIO
// call, tell TSan about the synchronisation and call the real functions;
// calls inside libglib itself bind directly and are covered by
// tests/support/tsan.supp instead.
#include <dlfcn.h>
#include <glib.h>
#include <sanitizer/tsan_interface.h>

// The functions, not the inline fast paths of the header.
#undef g_once_init_enter
#undef g_once_init_leave

namespace {

template <typename F>
F real(const char *name) {
  void *p = dlsym(RTLD_NEXT, name);
  if (p == nullptr)
    g_error("tsan_glib: no %s", name);
  return reinterpret_cast<F>(p);
}
#define REAL(name) static const auto real_##name = real<decltype(&::name)>(#name)

// A callback handed to a main context, with the happens-before edge from
// the thread that handed it over to the thread that runs it.
struct Handoff {
  GSourceFunc func;
  gpointer data;
  GDestroyNotify notify;
};

gboolean handoff_run(gpointer p) {
  auto *h = static_cast<Handoff *>(p);
  __tsan_acquire(h);
  gboolean again = h->func(h->data);
  __tsan_release(h);
  return again;
}

void handoff_free(gpointer p) {
  auto *h = static_cast<Handoff *>(p);
  __tsan_acquire(h);
  if (h->notify != nullptr)
    h->notify(h->data);
  g_free(h);
}

Handoff *handoff_new(GSourceFunc func, gpointer data, GDestroyNotify notify) {
  auto *h = g_new(Handoff, 1);
  *h = Handoff{func, data, notify};
  __tsan_release(h);
  return h;
}

// A thread pool's function, with the happens-before edge from the thread
// that pushed each item to the pool thread that takes it (GLib hands it
// over through its own queue, which TSan cannot see into).
struct PoolFunc {
  GFunc func;
  gpointer user_data;
};

void pool_run(gpointer data, gpointer p) {
  auto *f = static_cast<PoolFunc *>(p);
  if (data != nullptr)
    __tsan_acquire(data);
  f->func(data, f->user_data);
}

} // namespace

extern "C" {

// The PoolFunc lives as long as the process: pools are few and long-lived.
GThreadPool *g_thread_pool_new(GFunc func, gpointer user_data, gint max_threads, gboolean exclusive, GError **error) {
  REAL(g_thread_pool_new);
  auto *f = g_new(PoolFunc, 1);
  *f = PoolFunc{func, user_data};
  return real_g_thread_pool_new(pool_run, f, max_threads, exclusive, error);
}
gboolean g_thread_pool_push(GThreadPool *pool, gpointer data, GError **error) {
  REAL(g_thread_pool_push);
  if (data != nullptr)
    __tsan_release(data);
  return real_g_thread_pool_push(pool, data, error);
}

void g_mutex_lock(GMutex *m) {
  REAL(g_mutex_lock);
  real_g_mutex_lock(m);
  __tsan_acquire(m);
}
void g_mutex_unlock(GMutex *m) {
  REAL(g_mutex_unlock);
  __tsan_release(m);
  real_g_mutex_unlock(m);
}
gboolean g_mutex_trylock(GMutex *m) {
  REAL(g_mutex_trylock);
  gboolean ok = real_g_mutex_trylock(m);
  if (ok)
    __tsan_acquire(m);
  return ok;
}

void g_rec_mutex_lock(GRecMutex *m) {
  REAL(g_rec_mutex_lock);
  real_g_rec_mutex_lock(m);
  __tsan_acquire(m);
}
void g_rec_mutex_unlock(GRecMutex *m) {
  REAL(g_rec_mutex_unlock);
  __tsan_release(m);
  real_g_rec_mutex_unlock(m);
}
gboolean g_rec_mutex_trylock(GRecMutex *m) {
  REAL(g_rec_mutex_trylock);
  gboolean ok = real_g_rec_mutex_trylock(m);
  if (ok)
    __tsan_acquire(m);
  return ok;
}

void g_rw_lock_writer_lock(GRWLock *l) {
  REAL(g_rw_lock_writer_lock);
  real_g_rw_lock_writer_lock(l);
  __tsan_acquire(l);
}
void g_rw_lock_writer_unlock(GRWLock *l) {
  REAL(g_rw_lock_writer_unlock);
  __tsan_release(l);
  real_g_rw_lock_writer_unlock(l);
}
void g_rw_lock_reader_lock(GRWLock *l) {
  REAL(g_rw_lock_reader_lock);
  real_g_rw_lock_reader_lock(l);
  __tsan_acquire(l);
}
void g_rw_lock_reader_unlock(GRWLock *l) {
  REAL(g_rw_lock_reader_unlock);
  __tsan_release(l);
  real_g_rw_lock_reader_unlock(l);
}

void g_cond_wait(GCond *c, GMutex *m) {
  REAL(g_cond_wait);
  __tsan_release(m);
  real_g_cond_wait(c, m);
  __tsan_acquire(m);
}
gboolean g_cond_wait_until(GCond *c, GMutex *m, gint64 end_time) {
  REAL(g_cond_wait_until);
  __tsan_release(m);
  gboolean signalled = real_g_cond_wait_until(c, m, end_time);
  __tsan_acquire(m);
  return signalled;
}

gboolean g_once_init_enter(volatile void *location) {
  REAL(g_once_init_enter);
  gboolean first = real_g_once_init_enter(location);
  __tsan_acquire(const_cast<void *>(location));
  return first;
}
void g_once_init_leave(volatile void *location, gsize result) {
  REAL(g_once_init_leave);
  __tsan_release(const_cast<void *>(location));
  real_g_once_init_leave(location, result);
}
gpointer g_once_impl(GOnce *once, GThreadFunc func, gpointer arg) {
  REAL(g_once_impl);
  __tsan_release(once);
  gpointer r = real_g_once_impl(once, func, arg);
  __tsan_acquire(once);
  return r;
}

void g_source_set_callback(GSource *source, GSourceFunc func, gpointer data, GDestroyNotify notify) {
  REAL(g_source_set_callback);
  // Other kinds of source call their callback with other arguments.
  if (source->source_funcs != &g_idle_funcs && source->source_funcs != &g_timeout_funcs) {
    real_g_source_set_callback(source, func, data, notify);
    return;
  }
  real_g_source_set_callback(source, handoff_run, handoff_new(func, data, notify), handoff_free);
}
void g_main_context_invoke_full(GMainContext *context, gint priority, GSourceFunc func, gpointer data,
                                GDestroyNotify notify) {
  REAL(g_main_context_invoke_full);
  real_g_main_context_invoke_full(context, priority, handoff_run, handoff_new(func, data, notify), handoff_free);
}
void g_main_context_invoke(GMainContext *context, GSourceFunc func, gpointer data) {
  g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, func, data, nullptr);
}
guint g_idle_add_full(gint priority, GSourceFunc func, gpointer data, GDestroyNotify notify) {
  REAL(g_idle_add_full);
  return real_g_idle_add_full(priority, handoff_run, handoff_new(func, data, notify), handoff_free);
}
guint g_idle_add(GSourceFunc func, gpointer data) {
  return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, func, data, nullptr);
}
guint g_timeout_add_full(gint priority, guint interval, GSourceFunc func, gpointer data, GDestroyNotify notify) {
  REAL(g_timeout_add_full);
  return real_g_timeout_add_full(priority, interval, handoff_run, handoff_new(func, data, notify), handoff_free);
}
guint g_timeout_add(guint interval, GSourceFunc func, gpointer data) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, interval, func, data, nullptr);
}
guint g_timeout_add_seconds_full(gint priority, guint interval, GSourceFunc func, gpointer data, GDestroyNotify notify) {
  REAL(g_timeout_add_seconds_full);
  return real_g_timeout_add_seconds_full(priority, interval, handoff_run, handoff_new(func, data, notify), handoff_free);
}
guint g_timeout_add_seconds(guint interval, GSourceFunc func, gpointer data) {
  return g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, interval, func, data, nullptr);
}

} // extern "C"
