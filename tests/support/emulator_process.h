/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The kiv-emulator executable (KIV_EMULATOR) serving a data file on the
// suite's private bus: started by the constructor, which returns once it has
// announced itself, and stopped by the destructor.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace kivtest {

class EmulatorProcess {
public:
  // options: more of its options ("--no-rtsp"). Reports a test failure
  // (and pid() stays 0) when it cannot be started.
  explicit EmulatorProcess(const std::string &data_file, const std::vector<std::string> &options = {});
  EmulatorProcess(const EmulatorProcess &) = delete;
  EmulatorProcess &operator=(const EmulatorProcess &) = delete;
  // Stops it when stop() has not, expecting a clean exit.
  ~EmulatorProcess();

  GPid pid() const { return pid_; }
  // The first line it wrote on its standard output.
  const std::string &announcement() const { return announcement_; }
  // Its resident memory (VmRSS of /proc/<pid>/status) in KiB, or -1.
  long rss_kb() const;
  // Stops it with SIGTERM and waits: its exit status, -1 when it did not exit.
  int stop();

private:
  GPid pid_ = 0;
  std::string announcement_;
};

} // namespace kivtest
