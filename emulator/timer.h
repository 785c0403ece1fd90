/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A one-shot timer on the emulator's main context: the relay sequences and
// the ends of the PTZ head's moves. It is cancelled when it ends, so that a
// service destroyed after its camera stopped leaves nothing behind.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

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
    source_ = g_timeout_source_new(ms);
    g_source_set_callback(source_, fire, this, nullptr);
    g_source_attach(source_, context);
  }

  void cancel() {
    if (source_ == nullptr)
      return;
    g_source_destroy(source_);
    g_source_unref(std::exchange(source_, nullptr));
    fn_ = nullptr;
  }

  bool armed() const { return source_ != nullptr; }

private:
  // Disarms before calling, so that fn may start the timer again.
  static gboolean fire(gpointer data) {
    auto *self = static_cast<Timer *>(data);
    g_source_unref(std::exchange(self->source_, nullptr));
    std::function<void()> fn = std::move(self->fn_);
    self->fn_ = nullptr;
    fn();
    return G_SOURCE_REMOVE;
  }

  GSource *source_ = nullptr;
  std::function<void()> fn_;
};

} // namespace kivemu
