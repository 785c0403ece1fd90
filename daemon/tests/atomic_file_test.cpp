// SPDX-License-Identifier: LGPL-2.1-or-later
// The state files' atomic replace: whatever is found at the new file's name
// (a file left by a crash, a link to another file) is neither written
// through nor kept, and the replaced file has exactly the asked mode.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/atomic_file.h"

namespace {

// Each test gets a temporary directory of its own with two files: path_, which is to be replaced,
// and other_, which must come through unchanged.
class AtomicFile : public ::testing::Test {
protected:
  void SetUp() override {
    g_autofree gchar *d = g_dir_make_tmp("kiv-atomic-file-XXXXXX", nullptr);
    ASSERT_NE(d, nullptr);
    dir_ = d;
    path_ = dir_ + "/state";
    other_ = dir_ + "/other";
    ASSERT_TRUE(g_file_set_contents(path_.c_str(), "old\n", -1, nullptr));
    ASSERT_TRUE(g_file_set_contents(other_.c_str(), "another file\n", -1, nullptr));
  }
  void TearDown() override {
    // The ".new" file goes too, in case a failed replace left it behind: g_rmdir removes nothing
    // but an empty directory.
    for (const std::string &p : {path_, path_ + ".new", other_})
      g_unlink(p.c_str());
    g_rmdir(dir_.c_str());
  }
  static std::string contents(const std::string &path) {
    g_autofree gchar *text = nullptr;
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) << path;
    return text != nullptr ? text : "";
  }

  std::string dir_, path_, other_;
};

TEST_F(AtomicFile, WhatIsFoundAtTheNewNameIsNotWrittenThrough) {
  struct Case {
    const char *name;
    // Puts something at the new file's name before the replace. An ASSERT failing in one of these
    // functions leaves that function alone; the loop below goes on.
    void (*plant)(const std::string &new_path, const std::string &other);
  } cases[] = {
      {"nothing", [](const std::string &, const std::string &) {}},
      {"a file left by a crash",
       [](const std::string &p, const std::string &) {
         ASSERT_TRUE(g_file_set_contents(p.c_str(), "half a", -1, nullptr));
         // The mode differs from the 0600 checked below, so reusing this file without setting its
         // mode would show.
         ASSERT_EQ(g_chmod(p.c_str(), 0644), 0);
       }},
      {"a hard link to another file",
       [](const std::string &p, const std::string &other) { ASSERT_EQ(link(other.c_str(), p.c_str()), 0); }},
      {"a symbolic link to another file",
       [](const std::string &p, const std::string &other) { ASSERT_EQ(symlink(other.c_str(), p.c_str()), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(path_ + ".new", other_);
    std::string error;
    ASSERT_TRUE(kivd::atomic_file::replace(path_, "new\n", error)) << error;
    EXPECT_EQ(contents(path_), "new\n");
    // Fails if the new text was written through the planted hard or symbolic link.
    EXPECT_EQ(contents(other_), "another file\n");
    EXPECT_FALSE(g_file_test((path_ + ".new").c_str(), G_FILE_TEST_EXISTS));
    GStatBuf st;
    ASSERT_EQ(g_stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Had the planted hard link been renamed into place, path_ would share its file with other_
    // and the count would be 2.
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

} // namespace
