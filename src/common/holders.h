// RAII holders for the C resources that the library uses.
#pragma once

#include <glib.h>
#include <memory>
#include <utility>

namespace kiv {

struct GFreeDeleter {
  void operator()(void *p) const noexcept { g_free(p); }
};
struct StrvDeleter {
  void operator()(gchar **v) const noexcept { g_strfreev(v); }
};

// A g_malloc'ed block or string.
template <typename T = gchar>
using gunique = std::unique_ptr<T, GFreeDeleter>;
// A NULL-terminated string vector released with g_strfreev.
using strv_unique = std::unique_ptr<gchar *, StrvDeleter>;

// Runs a callable when the scope ends, unless released.
template <typename F>
class scope_exit {
public:
  explicit scope_exit(F f) noexcept : f_(std::move(f)) {}
  scope_exit(const scope_exit &) = delete;
  scope_exit &operator=(const scope_exit &) = delete;
  ~scope_exit() {
    if (active_)
      f_();
  }
  void release() noexcept { active_ = false; }

private:
  F f_;
  bool active_ = true;
};

// Holds a GMutex for the lifetime of the guard; never copied.
class mutex_guard {
public:
  explicit mutex_guard(GMutex *m) noexcept : m_(m) { g_mutex_lock(m_); }
  mutex_guard(const mutex_guard &) = delete;
  mutex_guard &operator=(const mutex_guard &) = delete;
  ~mutex_guard() { g_mutex_unlock(m_); }

private:
  GMutex *m_;
};

} // namespace kiv
