/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Logging with the library's prefix. Every format starts with "%s", which
// receives the (empty) prefix, so messages read exactly as documented.
#pragma once

#include <glib.h>
#include <string>

namespace kiv {

inline constexpr const char *log_prefix = "";

// The first user-defined GLib level, used for the library's error reports.
inline constexpr GLogLevelFlags log_level_user = static_cast<GLogLevelFlags>(1 << G_LOG_LEVEL_USER_SHIFT);

// Text that came from a client, made fit to be quoted in a log line:
// control characters (C0, DEL and C1) and bytes that are no UTF-8 are
// written escaped ("\n", "\r", "\t", "\xNN" for each other byte), so that
// one request gives one line and no log reader sees a forged one. Other
// text comes back unchanged (a backslash included); NULL gives "(null)",
// as GLib prints it.
std::string log_text(const char *text);

} // namespace kiv

#define KIV_WARNING(fmt, ...) g_log(nullptr, G_LOG_LEVEL_WARNING, fmt, kiv::log_prefix __VA_OPT__(, ) __VA_ARGS__)
#define KIV_LOG_USER(fmt, ...) g_log(nullptr, kiv::log_level_user, fmt, kiv::log_prefix __VA_OPT__(, ) __VA_ARGS__)
// Lines that carry no prefix (a few D-Bus error reports).
#define KIV_WARNING_RAW(fmt, ...) g_log(nullptr, G_LOG_LEVEL_WARNING, fmt __VA_OPT__(, ) __VA_ARGS__)

// GLib's precondition report, without a log domain: "<function>: assertion
// '<expr>' failed", naming the function the check is in. __func__, not
// G_STRFUNC, which gives the whole signature under g++.
#define KIV_RETURN_VAL_IF_FAIL(expr, val) KIV_PRECONDITION_(__func__, expr, #expr, return (val))
#define KIV_RETURN_IF_FAIL(expr) KIV_PRECONDITION_(__func__, expr, #expr, return )
// The same report naming func, where the documented report names another
// function than the one the check is in.
#define KIV_RETURN_VAL_IF_FAIL_AS(func, expr, val) KIV_PRECONDITION_(func, expr, #expr, return (val))
#define KIV_RETURN_IF_FAIL_AS(func, expr) KIV_PRECONDITION_(func, expr, #expr, return )
// The expression's text is taken before its macros expand (NULL stays NULL).
#define KIV_PRECONDITION_(func, expr, text, leave) \
  do { \
    if (G_UNLIKELY(!(expr))) { \
      g_return_if_fail_warning(nullptr, func, text); \
      leave; \
    } \
  } while (0)
