/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Holders (holders.h) for one reference to a GObject, or to anything whose
// reference is dropped with g_object_unref (GStreamer's objects, the RTSP
// server's, GIO's), and for GLib's main contexts, loops and sources.
#pragma once

#include <glib-object.h>

#include "common/holders.h"

namespace kiv {

namespace release {
template <typename T>
void gobject(T *p) noexcept {
  g_object_unref(p);
}
inline void main_context(GMainContext *c) noexcept { g_main_context_unref(c); }
inline void main_loop(GMainLoop *l) noexcept { g_main_loop_unref(l); }
// A source is taken off its context too, so that it never runs again.
inline void source(GSource *s) noexcept {
  g_source_destroy(s);
  g_source_unref(s);
}
} // namespace release

// One reference to a T, dropped when the holder ends.
template <typename T>
using gobject_unique = holder<T, release::gobject<T>>;

using main_context_unique = holder<GMainContext, release::main_context>;
using main_loop_unique = holder<GMainLoop, release::main_loop>;
using source_unique = holder<GSource, release::source>;

// A new reference to p for a holder (nullptr stays nullptr).
template <typename T>
gobject_unique<T> gobject_ref(T *p) {
  return gobject_unique<T>(p != nullptr ? static_cast<T *>(g_object_ref(p)) : nullptr);
}

} // namespace kiv
