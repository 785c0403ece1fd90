// SPDX-License-Identifier: LGPL-2.1-or-later
#include <dirent.h>

#include <fstream>
#include <string>
#include <map>

#include "kivtest.h"

namespace kivtest {

std::map<std::string, std::string> threads() {
  std::map<std::string, std::string> names;
  DIR *d = opendir("/proc/self/task");
  if (d == nullptr)
    return names;
  while (const struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    // A thread that ended since the listing has no name to read.
    if (std::getline(comm, name))
      names[e->d_name] = name;
  }
  closedir(d);
  return names;
}

} // namespace kivtest
