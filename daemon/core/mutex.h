/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The daemon's mutex, annotated for clang's thread-safety analysis
// (-Wthread-safety, in the lint build): data a mutex guards is declared
// KIVD_GUARDED_BY(it), a function that expects it held KIVD_REQUIRES(it),
// and the compiler reports every access without it. Other compilers read
// the annotations as nothing. A Mutex needs no destructor, so that one in
// static storage stays usable while threads still run at exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#if defined(__clang__)
#define KIVD_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KIVD_THREAD_ANNOTATION(x)
#endif

#define KIVD_CAPABILITY(name) KIVD_THREAD_ANNOTATION(capability(name))
#define KIVD_SCOPED_CAPABILITY KIVD_THREAD_ANNOTATION(scoped_lockable)
#define KIVD_GUARDED_BY(m) KIVD_THREAD_ANNOTATION(guarded_by(m))
#define KIVD_PT_GUARDED_BY(m) KIVD_THREAD_ANNOTATION(pt_guarded_by(m))
#define KIVD_REQUIRES(...) KIVD_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KIVD_ACQUIRE(...) KIVD_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KIVD_RELEASE(...) KIVD_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KIVD_TRY_ACQUIRE(...) KIVD_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KIVD_EXCLUDES(...) KIVD_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KIVD_RETURN_CAPABILITY(m) KIVD_THREAD_ANNOTATION(lock_returned(m))
// For a function that holds a set of mutexes known only at run time, which
// the analysis cannot follow; its comment says what it holds.
#define KIVD_NO_THREAD_SAFETY_ANALYSIS KIVD_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kivd::core {

static_assert(std::is_trivially_destructible_v<std::mutex>, "a Mutex in static storage is never destroyed");

class KIVD_CAPABILITY("mutex") Mutex {
public:
  constexpr Mutex() = default;
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  void lock() KIVD_ACQUIRE() { mutex_.lock(); }
  void unlock() KIVD_RELEASE() { mutex_.unlock(); }
  bool try_lock() KIVD_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; a condition variable waits on it.
class KIVD_SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex &m) KIVD_ACQUIRE(m) : lock_(m.mutex_) {}
  ~MutexLock() KIVD_RELEASE() = default;
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

  // Releases the mutex while waiting; it is held again on return. The
  // caller checks what it waits for in a loop around the wait, where the
  // analysis sees the mutex held.
  void wait(std::condition_variable &cv) { cv.wait(lock_); }
  template <typename Clock, typename Duration>
  std::cv_status wait_until(std::condition_variable &cv, const std::chrono::time_point<Clock, Duration> &t) {
    return cv.wait_until(lock_, t);
  }
  template <typename Rep, typename Period>
  std::cv_status wait_for(std::condition_variable &cv, const std::chrono::duration<Rep, Period> &d) {
    return cv.wait_for(lock_, d);
  }

private:
  std::unique_lock<std::mutex> lock_;
};

} // namespace kivd::core
