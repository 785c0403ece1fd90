// SPDX-License-Identifier: LGPL-2.1-or-later
#include "fuzz.h"

#include <cstring>
#include <filesystem>

#include "common/paths.h"

namespace kivfuzz {
namespace {

LogCounts counts;

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField *fields, gsize n_fields, gpointer) {
  int level;
  static_assert(sizeof level == sizeof flags);
  memcpy(&level, &flags, sizeof level);
  // The mask drops the fatal and recursion bits, so a warning made fatal still compares equal to
  // G_LOG_LEVEL_WARNING below.
  level &= G_LOG_LEVEL_MASK;
  const char *message = "";
  for (gsize i = 0; i < n_fields; ++i)
    if (strcmp(fields[i].key, "MESSAGE") == 0)
      message = static_cast<const char *>(fields[i].value);
  if (level == G_LOG_LEVEL_DEBUG || level == G_LOG_LEVEL_INFO)
    return G_LOG_WRITER_HANDLED;
  if (level == G_LOG_LEVEL_WARNING) {
    ++counts.warnings;
  } else if (level == (1 << G_LOG_LEVEL_USER_SHIFT)) {
    ++counts.user;
  } else {
    // MESSAGE lines end here too, like CRITICAL and ERROR ones.
    fprintf(stderr, "fuzz: unexpected log line (level %d): %s\n", level, message);
    abort();
  }
  counts.last = message;
  return G_LOG_WRITER_HANDLED;
}

} // namespace

LogCounts &logs() { return counts; }

void begin_input() {
  // GLib allows g_log_set_writer_func only once per process, so a static initializer makes the
  // call on the first input alone.
  static bool installed = [] {
    g_log_set_writer_func(writer, nullptr, nullptr);
    return true;
  }();
  (void)installed;
  // Assigned in place, so references handed out by logs() stay valid.
  counts = LogCounts{};
}

void fail(const char *file, int line, const char *expr) {
  fprintf(stderr, "fuzz: %s:%d: property broken: %s\n", file, line, expr);
  abort();
}

std::string c_string(std::string_view input) {
  size_t nul = input.find('\0');
  return std::string(input.substr(0, nul));
}

std::string take_field(std::string_view &rest) {
  size_t nul = rest.find('\0');
  std::string field(rest.substr(0, nul));
  // The NUL goes too: "a\0b" yields "a" and leaves "b". Once rest is empty, further calls give
  // empty fields.
  rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  return field;
}

namespace {
gchar *root_dir = nullptr;
} // namespace

const char *temp_root(const char *name_template) {
  // Later calls ignore name_template and return the first directory.
  if (root_dir == nullptr) {
    root_dir = g_dir_make_tmp(name_template, nullptr);
    KIV_FUZZ_CHECK(root_dir != nullptr);
    kiv::set_test_root(root_dir);
    atexit([] {
      // The error code keeps a failed removal from throwing during exit.
      std::error_code ec;
      std::filesystem::remove_all(root_dir, ec);
      g_free(root_dir);
    });
  }
  return root_dir;
}

} // namespace kivfuzz
