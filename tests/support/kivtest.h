/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Shared fixtures of the test suites: log capture, the private system bus,
// a main-loop thread and a temporary root for the library's fixed paths.
#pragma once

#include <functional>
#include <glib.h>
#include <gio/gio.h>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace kivtest {

// The first user-defined GLib level, at which the library reports errors.
// Levels are kept as int: 256 is no GLogLevelFlags enumerator.
inline constexpr int LOG_USER = 1 << G_LOG_LEVEL_USER_SHIFT;

// One GLib log line as written: domain (empty for the default domain),
// level and the fully formatted message.
struct LogRecord {
  std::string domain;
  int level;
  std::string message;
  bool operator==(const LogRecord &) const = default;
};
std::string to_string(const LogRecord &r);

// Every line logged so far in this test, removed from the capture.
std::vector<LogRecord> take_logs();
// Asserts that exactly these lines (default domain, in order) were logged
// since the last take, and consumes them.
void expect_logs(std::initializer_list<std::pair<int, std::string>> lines);
// The same for lines of the log domain domain.
void expect_domain_logs(const std::string &domain, std::initializer_list<std::pair<int, std::string>> lines);
// Asserts that nothing was logged since the last take.
void expect_no_logs();
// Waits up to timeout_ms for at least n lines to be captured (lines logged
// on other threads).
bool wait_for_logs(size_t n, int timeout_ms = 5000);

// The process's threads now: their ids and names (/proc/self/task/*/comm).
std::map<std::string, std::string> threads();

// The suite's set-up, called by the test main (a suite with a main of its
// own calls what it needs): log capture first, then the private bus.
void install_log_capture();
void start_private_bus();
void stop_private_bus();

// The private bus that the suite runs on (started by the test main before
// any test): its address is in DBUS_SYSTEM_BUS_ADDRESS.
const std::string &bus_address();
// The bus daemon's service directory, for activatable test services.
const std::string &bus_service_dir();
// Stops the private bus and removes its directory (the test main does this
// at the end; a child process that leaves with _exit() does it itself).
void stop_private_bus();

// For a child process that is to run out of memory: limits its address
// space (RLIMIT_AS) to what it uses now plus headroom bytes. Leaves with
// _exit() when the limit cannot be set.
void limit_address_space(size_t headroom);

// A GMainContext iterated by its own thread until destruction.
class MainLoopThread {
public:
  // context == nullptr: a new context of its own. Pass
  // g_main_context_default() to run the default context on this thread.
  explicit MainLoopThread(GMainContext *context = nullptr);
  MainLoopThread(const MainLoopThread &) = delete;
  MainLoopThread &operator=(const MainLoopThread &) = delete;
  ~MainLoopThread();

  GMainContext *context() const { return context_; }
  GThread *thread() const { return thread_; }
  // Runs fn on the loop thread and waits for it.
  void run_sync(const std::function<void()> &fn);

private:
  static gpointer thread_main(gpointer self);
  GMainContext *context_;
  GMainLoop *loop_;
  GThread *thread_ = nullptr;
  GMutex mutex_;
  GCond cond_;
  bool running_ = false;
};

// The whole contents of a file, "" when it cannot be read.
std::string read_file(const std::string &path);

// A temporary directory under which the library's fixed paths are moved for
// the lifetime of the object.
class TempRoot {
public:
  TempRoot();
  TempRoot(const TempRoot &) = delete;
  TempRoot &operator=(const TempRoot &) = delete;
  ~TempRoot();

  const std::string &path() const { return path_; }
  // The location of a fixed absolute path below the root.
  std::string under(const std::string &fixed) const { return path_ + fixed; }
  // Writes contents to the fixed path (below the root), creating directories.
  void write(const std::string &fixed, const std::string &contents) const;

private:
  std::string path_;
};

} // namespace kivtest
