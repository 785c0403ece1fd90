// SPDX-License-Identifier: LGPL-2.1-or-later
#include "kivtest.h"

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

namespace kivtest {
namespace {

// Keeps GLib log lines in memory so that tests can compare them with what they expect. The writer
// runs on whichever thread logs, appends each record except debug and info to one vector under the
// mutex, then wakes waiters. Taking the records empties the vector, and the expect functions build
// on that. A test listener drains the vector before each test and fails the test for lines left
// after it, so a test must consume what it provokes.
std::mutex log_mutex;
std::condition_variable log_cond;
std::vector<LogRecord> captured;

const char *level_name(int level) {
  // The mask strips the recursion and fatal bits. A user level such as 256 matches no case and
  // reads USER.
  switch (level & G_LOG_LEVEL_MASK) {
  case G_LOG_LEVEL_ERROR: return "ERROR";
  case G_LOG_LEVEL_CRITICAL: return "CRITICAL";
  case G_LOG_LEVEL_WARNING: return "WARNING";
  case G_LOG_LEVEL_MESSAGE: return "MESSAGE";
  case G_LOG_LEVEL_INFO: return "INFO";
  case G_LOG_LEVEL_DEBUG: return "DEBUG";
  default: return "USER";
  }
}

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField *fields, gsize n_fields, gpointer) {
  // Read the flags as the int they are: user levels are no enumerators.
  int level;
  static_assert(sizeof level == sizeof flags);
  memcpy(&level, &flags, sizeof level);
  LogRecord r{"", level & G_LOG_LEVEL_MASK, ""};
  for (gsize i = 0; i < n_fields; ++i) {
    const GLogField &f = fields[i];
    // A negative length marks a zero-terminated string; otherwise the value may lack a terminator,
    // so the length bounds the copy.
    std::string value = f.length < 0 ? std::string(static_cast<const char *>(f.value))
                                     : std::string(static_cast<const char *>(f.value), static_cast<size_t>(f.length));
    if (g_strcmp0(f.key, "MESSAGE") == 0)
      r.message = value;
    else if (g_strcmp0(f.key, "GLIB_DOMAIN") == 0)
      r.domain = value;
  }
  // Debug and info chatter of GLib itself is not the library's output.
  if (r.level == G_LOG_LEVEL_DEBUG || r.level == G_LOG_LEVEL_INFO)
    return G_LOG_WRITER_HANDLED;
  {
    std::lock_guard lock(log_mutex);
    captured.push_back(std::move(r));
  }
  log_cond.notify_all();
  return G_LOG_WRITER_HANDLED;
}

// Fails the test that leaves an unexpected warning, critical or error behind.
class LeftoverLogCheck : public testing::EmptyTestEventListener {
  // Lines logged between tests are dropped here, not charged to the test that starts.
  void OnTestStart(const testing::TestInfo &) override { take_logs(); }
  void OnTestEnd(const testing::TestInfo &) override {
    for (const LogRecord &r : take_logs())
      ADD_FAILURE() << "unexpected log line: " << to_string(r);
  }
};

} // namespace

std::string to_string(const LogRecord &r) {
  std::ostringstream s;
  s << '[' << (r.domain.empty() ? "(default)" : r.domain) << ' ' << level_name(r.level) << "] " << r.message;
  return s.str();
}

std::vector<LogRecord> take_logs() {
  std::lock_guard lock(log_mutex);
  std::vector<LogRecord> out;
  // Swapping under the lock means a line logged meanwhile lands either in this batch or the next,
  // never in both.
  out.swap(captured);
  return out;
}

void expect_logs(std::initializer_list<std::pair<int, std::string>> lines) { expect_domain_logs("", lines); }

void expect_domain_logs(const std::string &domain, std::initializer_list<std::pair<int, std::string>> lines) {
  std::vector<LogRecord> want;
  for (const auto &[level, text] : lines)
    want.push_back(LogRecord{domain, level, text});
  // Taken before comparing, so a mismatch is reported once and not again at the end of the test.
  std::vector<LogRecord> got = take_logs();
  std::ostringstream g, w;
  for (const auto &r : got)
    g << "  " << to_string(r) << '\n';
  for (const auto &r : want)
    w << "  " << to_string(r) << '\n';
  EXPECT_EQ(got, want) << "logged:\n" << g.str() << "expected:\n" << w.str();
}

void expect_no_logs() { expect_logs({}); }

bool wait_for_logs(size_t n, int timeout_ms) {
  std::unique_lock lock(log_mutex);
  // Lines captured before the call count, lines already taken do not, and nothing is consumed.
  return log_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [n] { return captured.size() >= n; });
}

void install_log_capture() {
  g_log_set_writer_func(writer, nullptr, nullptr);
  // The listener list takes ownership of the object.
  testing::UnitTest::GetInstance()->listeners().Append(new LeftoverLogCheck);
}

} // namespace kivtest
