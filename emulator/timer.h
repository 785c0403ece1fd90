/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A one-shot timer on the emulator's main context: the relay sequences and
// the ends of the PTZ head's moves. It is cancelled when it ends, so that a
// service destroyed after its camera stopped leaves nothing behind.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

#include "common/gobject_holder.h"

namespace kivemu {

class Timer {
public:
  Timer() = default;
  Timer(const Timer &) = delete;
  Timer &operator=(const Timer &) = delete;
  ~Timer() { cancel(); }

  // Calls fn once, ms milliseconds from now, on context's thread; a timer
  // already armed is cancelled first.
  void start(GMainContext *context, guint ms, std::function<void()> fn) {
    cancel();
    fn_ = std::move(fn);
    source_.reset(g_timeout_source_new(ms));
    g_source_set_callback(source_.get(), fire, this, nullptr);
    g_source_attach(source_.get(), context);
  }

  void cancel() {
    if (!source_)
      return;
    source_.reset();
    fn_ = nullptr;
  }

  bool armed() const { return static_cast<bool>(source_); }

private:
  // Disarms before calling, so that fn may start the timer again.
  static gboolean fire(gpointer data) {
    auto *self = static_cast<Timer *>(data);
    // The source ends as this returns; only the reference is dropped here.
    g_source_unref(self->source_.release());
    std::function<void()> fn = std::move(self->fn_);
    self->fn_ = nullptr;
    fn();
    return G_SOURCE_REMOVE;
  }

  kiv::source_unique source_;
  std::function<void()> fn_;
};

} // namespace kivemu
