// SPDX-License-Identifier: LGPL-2.1-or-later
#include "kivtest.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/paths.h"

namespace kivtest {

// Creates a temporary directory and hands its path to kiv::set_test_root(); destruction passes
// null there first, then deletes the tree.
TempRoot::TempRoot() {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *dir = g_dir_make_tmp("kivtest-root-XXXXXX", &error);
  if (dir == nullptr)
    g_error("cannot create a temporary root: %s", error->message);
  path_ = dir;
  kiv::set_test_root(path_.c_str());
}

TempRoot::~TempRoot() {
  kiv::set_test_root(nullptr);
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempRoot::write(const std::string &fixed, const std::string &contents) const {
  // Plain concatenation, so fixed needs its leading slash: "/a/b" becomes root + "/a/b".
  std::filesystem::path p = under(fixed);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << contents;
}

} // namespace kivtest
