// SPDX-License-Identifier: LGPL-2.1-or-later
#include "emulator_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "kivtest.h"

namespace kivtest {

EmulatorProcess::EmulatorProcess(const std::string &data_file, const std::vector<std::string> &options) {
  const char *program = g_getenv("KIV_EMULATOR");
  if (program == nullptr) {
    ADD_FAILURE() << "KIV_EMULATOR is not set";
    return;
  }
  std::vector<const gchar *> argv = {program, "--data", data_file.c_str(), "--address", bus_address().c_str()};
  for (const std::string &o : options)
    argv.push_back(o.c_str());
  argv.push_back(nullptr);
  gint out = -1;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv.data()), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &pid_, nullptr, &out, nullptr, &error)) {
    ADD_FAILURE() << error->message;
    return;
  }
  // It announces itself once it serves.
  char c;
  while (read(out, &c, 1) == 1 && c != '\n')
    announcement_ += c;
  close(out);
}

EmulatorProcess::~EmulatorProcess() {
  if (pid_ != 0) {
    EXPECT_EQ(stop(), 0);
  }
}

long EmulatorProcess::rss_kb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

int EmulatorProcess::stop() {
  kill(pid_, SIGTERM);
  int status = 0;
  pid_t waited = waitpid(pid_, &status, 0);
  g_spawn_close_pid(std::exchange(pid_, 0));
  return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kivtest
