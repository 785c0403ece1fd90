/* SPDX-License-Identifier: LGPL-2.1-or-later */
// RAII holders for the C resources of the tree: GLib memory and variants,
// the library's service records, file descriptors and memory mappings (the
// gSOAP contexts' holder is in soap_holders.h, so that what needs no gSOAP
// includes none). The library, the daemon, the emulator, the benches and the
// tests hold them the same way.
// Every holder is move-only; release() hands the resource over and its
// result must be used.
#pragma once

#include <cstddef>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

#include "kivutil.h"

namespace kiv {

// Holds one T *, released with Release when the holder ends or is reset.
template <typename T, void (*Release)(T *)>
class holder {
public:
  holder() noexcept = default;
  holder(std::nullptr_t) noexcept {}
  explicit holder(T *p) noexcept : p_(p) {}
  holder(holder &&other) noexcept : p_(other.release()) {}
  holder &operator=(holder &&other) noexcept {
    reset(other.release());
    return *this;
  }
  holder(const holder &) = delete;
  holder &operator=(const holder &) = delete;
  ~holder() { reset(); }

  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  T &operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const holder &h, std::nullptr_t) noexcept { return h.p_ == nullptr; }

  // Hands the resource over to the caller, leaving the holder empty.
  [[nodiscard]] T *release() noexcept { return std::exchange(p_, nullptr); }
  // Releases what is held and holds p instead.
  void reset(T *p = nullptr) noexcept {
    if (T *old = std::exchange(p_, p))
      Release(old);
  }

private:
  T *p_ = nullptr;
};

// The release functions of the holders below.
namespace release {
template <typename T>
void memory(T *p) noexcept {
  g_free(const_cast<void *>(static_cast<const void *>(p)));
}
inline void strv(gchar **v) noexcept { g_strfreev(v); }
inline void variant(GVariant *v) noexcept { g_variant_unref(v); }
// A record and every string it holds.
inline void service_record(kiv_service_record *r) noexcept {
  g_free(r->service_namespace);
  g_free(r->nelor_xaddr);
  g_free(r->onvif_xaddr);
  g_free(r->capabilities);
  g_free(r);
}
} // namespace release

// A g_malloc'ed block or string.
template <typename T = gchar>
using gunique = holder<T, release::memory<T>>;
// A NULL-terminated string vector released with g_strfreev.
using strv_unique = holder<gchar *, release::strv>;
// A reference to a GVariant, released with g_variant_unref.
using variant_unique = holder<GVariant, release::variant>;
// One kiv_service_record of kiv_services_get_services, with its strings.
using service_record_unique = holder<kiv_service_record, release::service_record>;

// A file descriptor (a socket, an epoll or event descriptor), closed when
// the holder ends or is reset; -1 when none.
class unique_fd {
public:
  unique_fd() noexcept = default;
  explicit unique_fd(int fd) noexcept : fd_(fd) {}
  unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
  unique_fd &operator=(unique_fd &&other) noexcept {
    reset(other.release());
    return *this;
  }
  unique_fd(const unique_fd &) = delete;
  unique_fd &operator=(const unique_fd &) = delete;
  ~unique_fd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Hands the descriptor over to the caller, leaving the holder empty.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  // Closes what is held and holds fd instead.
  void reset(int fd = -1) noexcept {
    if (int old = std::exchange(fd_, fd); old >= 0)
      ::close(old);
  }

private:
  int fd_ = -1;
};

// An anonymous private memory mapping, unmapped when the holder ends or is
// reset. Its pages go back to the system the moment it is released, whereas
// a large block freed to the allocator may stay in the arena of the thread
// that allocated it.
class unique_mapping {
public:
  unique_mapping() noexcept = default;
  unique_mapping(unique_mapping &&other) noexcept
      : p_(std::exchange(other.p_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  unique_mapping &operator=(unique_mapping &&other) noexcept {
    reset();
    p_ = std::exchange(other.p_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  unique_mapping(const unique_mapping &) = delete;
  unique_mapping &operator=(const unique_mapping &) = delete;
  ~unique_mapping() { reset(); }

  // bytes (more than 0) of zeroed memory, readable and writable; an empty
  // holder when the system refuses.
  static unique_mapping map(size_t bytes) noexcept {
    unique_mapping m;
    void *p = bytes > 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (p != MAP_FAILED) {
      m.p_ = p;
      m.size_ = bytes;
    }
    return m;
  }

  void *get() const noexcept { return p_; }
  size_t size() const noexcept { return size_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Unmaps what is held.
  void reset() noexcept {
    if (void *old = std::exchange(p_, nullptr))
      munmap(old, std::exchange(size_, 0));
  }

private:
  void *p_ = nullptr;
  size_t size_ = 0;
};

// The records that kiv_services_get_services appends, in the GArray that
// it fills; the records go with the list (or with clear()).
class service_list {
public:
  service_list() : array_(g_array_new(FALSE, FALSE, sizeof(kiv_service_record *))) {}
  service_list(const service_list &) = delete;
  service_list &operator=(const service_list &) = delete;
  ~service_list() {
    clear();
    g_array_unref(array_);
  }

  // The array to hand to kiv_services_get_services.
  GArray *array() const noexcept { return array_; }
  guint size() const noexcept { return array_->len; }
  kiv_service_record *operator[](guint i) const noexcept { return g_array_index(array_, kiv_service_record *, i); }
  // The record of a namespace, or NULL.
  kiv_service_record *find(const char *service_namespace) const noexcept {
    for (guint i = 0; i < size(); ++i)
      if (g_strcmp0((*this)[i]->service_namespace, service_namespace) == 0)
        return (*this)[i];
    return nullptr;
  }
  // Releases every record; the array stays, empty.
  void clear() noexcept {
    for (guint i = 0; i < size(); ++i)
      release::service_record((*this)[i]);
    g_array_set_size(array_, 0);
  }

private:
  GArray *array_;
};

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

// Holds a GLib lock for the lifetime of the guard; never copied. The
// library's one lock idiom: a GMutex (a GRecMutex where a holder may re-enter)
// in static storage, taken through mutex_guard or rec_mutex_guard.
template <typename M, void (*Lock)(M *), void (*Unlock)(M *)>
class lock_guard {
public:
  explicit lock_guard(M *m) noexcept : m_(m) { Lock(m_); }
  lock_guard(const lock_guard &) = delete;
  lock_guard &operator=(const lock_guard &) = delete;
  ~lock_guard() { Unlock(m_); }

private:
  M *m_;
};
using mutex_guard = lock_guard<GMutex, g_mutex_lock, g_mutex_unlock>;
using rec_mutex_guard = lock_guard<GRecMutex, g_rec_mutex_lock, g_rec_mutex_unlock>;

} // namespace kiv
