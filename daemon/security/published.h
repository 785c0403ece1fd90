/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A value that many threads read and that is replaced now and then: readers
// take a reference to the current immutable version and keep using it while
// a writer publishes the next one. The lock covers a reference count
// increment only, never the writer's work of building the next version.
#pragma once

#include <memory>

#include "core/mutex.h"

namespace kivd::security {

template <typename T>
class Published {
public:
  explicit Published(std::shared_ptr<const T> first) : current_(std::move(first)) {}
  Published(const Published &) = delete;
  Published &operator=(const Published &) = delete;

  // The current version; it stays valid for as long as the caller holds it.
  std::shared_ptr<const T> get() const {
    core::MutexLock lock(mutex_);
    return current_;
  }
  // Makes next the current version; readers that hold the previous one keep it.
  void publish(std::shared_ptr<const T> next) {
    std::shared_ptr<const T> previous;
    {
      core::MutexLock lock(mutex_);
      previous.swap(current_);
      current_ = std::move(next);
    }
    // The previous version, if this was its last reference, is freed here,
    // outside the lock.
  }

private:
  mutable core::Mutex mutex_;
  std::shared_ptr<const T> current_ KIVD_GUARDED_BY(mutex_);
};

} // namespace kivd::security
