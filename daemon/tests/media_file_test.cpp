// SPDX-License-Identifier: LGPL-2.1-or-later
// The media configuration file as the daemon writes it: created profiles
// added in the lowest free group and removed again, the camera's own
// profiles, comments and mode left as they were, a file that cannot be
// parsed left alone.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "camera/media_file.h"

using namespace kivd;

namespace {

namespace mf = camera::media_file;

// As GKeyFile writes it: a blank line after a group's comment.
constexpr const char original[] = "# The camera's media configuration.\n"
                                  "\n"
                                  "[WS.ONVIF.Media.VideoSource.0]\n"
                                  "Token=0\n"
                                  "\n"
                                  "# The main stream.\n"
                                  "\n"
                                  "[WS.ONVIF.Media.Profile.0]\n"
                                  "Token=Profile_1\n"
                                  "Name=Main stream\n"
                                  "VideoSourceConfiguration=0\n"
                                  "\n"
                                  "[WS.ONVIF.Media.Profile.1]\n"
                                  "Token=Profile_2\n"
                                  "Name=Snapshot\n"
                                  "\n";

// Gives each test its own temporary directory holding a fresh copy of the original file. The
// helpers share error, so a failed check can print the reason left by the last call.
class MediaFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_autofree gchar *d = g_dir_make_tmp("kiv-media-file-XXXXXX", nullptr);
    // Must be fatal: a std::string cannot be built from a null pointer, and googletest skips the
    // test body when SetUp fails this way.
    ASSERT_NE(d, nullptr);
    dir = d;
    path = dir + "/media.conf";
    write(original);
  }
  void TearDown() override {
    // The file goes first because g_rmdir removes only an empty directory. A test that has already
    // deleted the file does no harm here, as the result is not checked.
    g_unlink(path.c_str());
    g_rmdir(dir.c_str());
  }
  // The -1 has GLib measure the text up to its NUL.
  void write(const char *text) { ASSERT_TRUE(g_file_set_contents(path.c_str(), text, -1, nullptr)); }
  std::string contents() {
    g_autofree gchar *text = nullptr;
    // EXPECT rather than ASSERT, since a fatal check cannot be used in a function that returns a
    // value; a failed read yields an empty string.
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &text, nullptr, nullptr));
    return text != nullptr ? text : "";
  }
  // Each profile as "group token name fixed|created".
  std::vector<std::string> listed() {
    // Nothing is sorted here, so the tests also pin the order in which profiles() returns the
    // groups. On failure the list comes out empty and the error is printed.
    std::optional<std::vector<mf::FileProfile>> all = mf::profiles(path, error);
    EXPECT_TRUE(all.has_value()) << error;
    std::vector<std::string> out;
    for (const mf::FileProfile &p : all.value_or(std::vector<mf::FileProfile>{}))
      out.push_back(p.group + " " + p.token + " " + p.name + " " + (p.fixed ? "fixed" : "created"));
    return out;
  }
  mf::Change add(const char *token, const char *name) { return mf::add_profile(path, token, name, error); }
  mf::Change remove(const char *token) { return mf::remove_profile(path, token, error); }

  std::string dir, path, error;
};

TEST_F(MediaFileTest, CreatedProfilesComeAndGoBesideTheFixedOnes) {
  // Differs from the 0644 a new file gets under the common umask, so a rewrite that lost the mode
  // would show below.
  ASSERT_EQ(g_chmod(path.c_str(), 0640), 0);
  // The equals sign and the line break both mean something in a key file, so the name comes back
  // whole only if it is written and read with matching escapes.
  ASSERT_EQ(add("Extra", "An extra = stream\nwith two lines"), mf::Change::done) << error;
  EXPECT_EQ(listed(),
            (std::vector<std::string>{"WS.ONVIF.Media.Profile.0 Profile_1 Main stream fixed",
                                      "WS.ONVIF.Media.Profile.1 Profile_2 Snapshot fixed",
                                      "WS.ONVIF.Media.Profile.2 Extra An extra = stream\nwith two lines created"}));
  // The file is the camera's: what was there stays, comments and mode too.
  const std::string text = contents();
  // sizeof counts the closing NUL, hence the minus one. Comparing just this prefix requires the
  // new group to be added after the old text, with every old byte in place.
  EXPECT_EQ(text.compare(0, sizeof original - 1, original), 0) << text;
  EXPECT_NE(text.find("[WS.ONVIF.Media.Profile.2]\nToken=Extra\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Fixed=false"), std::string::npos) << text;
  GStatBuf st;
  ASSERT_EQ(g_stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(g_file_test((path + ".new").c_str(), G_FILE_TEST_EXISTS));

  ASSERT_EQ(remove("Extra"), mf::Change::done) << error;
  // Byte for byte, so the removal has to take the added group's blank line along with its keys.
  EXPECT_EQ(contents(), original);
  EXPECT_EQ(remove("Extra"), mf::Change::missing);
}

TEST_F(MediaFileTest, RefusalsChangeNothing) {
  // Puts a created profile beside the two fixed ones, so a token can clash with either kind.
  ASSERT_EQ(add("Extra", "x"), mf::Change::done);
  const std::string before = contents();
  // The four calls run in order while this array is being filled; the loop afterwards only
  // compares their results. The contents to compare with must therefore be read before it.
  const struct {
    const char *what;
    mf::Change got, want;
  } cases[] = {
      {"a fixed profile's token taken", add("Profile_1", "y"), mf::Change::exists},
      {"a created profile's token taken", add("Extra", "y"), mf::Change::exists},
      {"a fixed profile removed", remove("Profile_2"), mf::Change::fixed},
      {"no such profile removed", remove("Nothing"), mf::Change::missing},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_EQ(contents(), before);
}

TEST_F(MediaFileTest, TheLowestFreeGroupIsTaken) {
  ASSERT_EQ(add("A", "a"), mf::Change::done);
  ASSERT_EQ(add("B", "b"), mf::Change::done);
  // A had group 2 and B group 3, so this leaves a gap at 2. C must fill it, and D, finding 0 to 3
  // taken, gets 4.
  ASSERT_EQ(remove("A"), mf::Change::done);
  ASSERT_EQ(add("C", "c"), mf::Change::done);
  ASSERT_EQ(add("D", "d"), mf::Change::done);
  // C is listed after B despite its lower number: a reused number does not move the group back to
  // its old place in the file.
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "WS.ONVIF.Media.Profile.0 Profile_1 Main stream fixed",
                          "WS.ONVIF.Media.Profile.1 Profile_2 Snapshot fixed", "WS.ONVIF.Media.Profile.3 B b created",
                          "WS.ONVIF.Media.Profile.2 C c created", "WS.ONVIF.Media.Profile.4 D d created"}));
}

TEST_F(MediaFileTest, AFileThatCannotBeParsedIsLeftAlone) {
  // The group header lacks its closing bracket.
  constexpr const char broken[] = "[WS.ONVIF.Media.Profile.0\nToken=Profile_1\n";
  write(broken);
  std::string e;
  EXPECT_FALSE(mf::profiles(path, e).has_value());
  EXPECT_NE(e.find(path), std::string::npos) << e;
  EXPECT_EQ(add("Extra", "x"), mf::Change::failed);
  // The token of a fixed profile can be seen in the text, yet the answer is failed and not fixed,
  // because nothing is decided on a file that does not parse.
  EXPECT_EQ(remove("Profile_1"), mf::Change::failed);
  EXPECT_EQ(contents(), broken);
  // Starts as true so that the check proves profiles() itself writes false for a file that exists
  // but is broken.
  bool missing = true;
  mf::profiles(path, e, &missing);
  EXPECT_FALSE(missing);
  g_unlink(path.c_str());
  // Both cases return no value; the flag is what tells an absent file from an unreadable one.
  EXPECT_FALSE(mf::profiles(path, e, &missing).has_value());
  EXPECT_TRUE(missing);
  EXPECT_EQ(add("Extra", "x"), mf::Change::failed);
  // Adding to an absent file must not create one holding only the new profile.
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
}

} // namespace
