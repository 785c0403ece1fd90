// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>
#include <paramfile.h>
#include <string>
#include <wsconfig.h>

#include "kivtest.h"
#include "kivutil.h"

namespace {

// Checks two readings of the media configuration: the list of profile tokens as one
// space-separated string, and the number of profiles that name a given configuration. Both are
// table-driven: a case's text is written below a temporary root, the library call reads it, and
// the result is compared. The list call finds the file by its fixed path, while the count call
// works on a handle the test has opened and must close.
constexpr const char media_conf[] = "/etc/ws/onvif/media/media.conf";

// One file text and what the names call makes of it; names is compared only when ok is true.
struct NamesCase {
  const char *name;
  const char *file; // nullptr: no file
  bool ok;
  const char *names;
};

// Group numbers need not be consecutive: Profile.0 and Profile.7 give "Profile_1 Profile_2". The
// space is added once the string already has text, so an empty first token leaves no trace, while
// an empty second one gives two spaces in "Profile_1  Profile_3".
const NamesCase names_cases[] = {
    {"profiles among other groups, in file order",
     "[WS.ONVIF.Media.VideoSource.0]\nToken=0\n"
     "[WS.ONVIF.Media.Profile.0]\nToken=Profile_1\n"
     "[WS.ONVIF.Media.PTZ.0]\nToken=P\n"
     "[WS.ONVIF.Media.Profile.7]\nToken=Profile_2\n",
     true, "Profile_1 Profile_2"},
    {"no profile groups", "[WS.ONVIF.Media.VideoSource.0]\nToken=0\n", true, ""},
    {"group without the final dot is no profile",
     "[WS.ONVIF.Media.Profile]\nToken=Bare\n[WS.ONVIF.Media.ProfileX.1]\nToken=X\n"
     "[WS.ONVIF.Media.Profile.1]\nToken=Real\n",
     true, "Real"},
    {"a profile without a token fails the call",
     "[WS.ONVIF.Media.Profile.0]\nToken=Profile_1\n[WS.ONVIF.Media.Profile.1]\nName=x\n", false, nullptr},
    {"a token of 64 bytes is too long for the read",
     "[WS.ONVIF.Media.Profile.0]\nToken=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", false,
     nullptr},
    {"a token of 63 bytes is read",
     "[WS.ONVIF.Media.Profile.0]\nToken=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", true,
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {"an empty first token adds neither token nor space",
     "[WS.ONVIF.Media.Profile.0]\nToken=\n[WS.ONVIF.Media.Profile.1]\nToken=Profile_2\n", true, "Profile_2"},
    {"an empty token later on leaves its space",
     "[WS.ONVIF.Media.Profile.0]\nToken=Profile_1\n[WS.ONVIF.Media.Profile.1]\nToken=\n"
     "[WS.ONVIF.Media.Profile.2]\nToken=Profile_3\n",
     true, "Profile_1  Profile_3"},
    {"no file", nullptr, false, nullptr},
    {"garbage", "this is not a key file\n", false, nullptr},
};

TEST(ProfileNamesTest, Cases) {
  for (const NamesCase &c : names_cases) {
    SCOPED_TRACE(c.name);
    kivtest::TempRoot root;
    if (c.file != nullptr)
      root.write(media_conf, c.file);
    // The read counter starts at 0 and must have grown after the call, in the failing cases too:
    // even a missing file has to be tried through the caller's session.
    ParamFileSession session{0};
    gchar sentinel = 0;
    // The pointer starts at a local variable rather than at NULL, so that a failing call that
    // stores NULL is noticed as well.
    gchar *names = &sentinel;
    EXPECT_EQ(kiv_util_get_onvif_media_profiles_names(&names, &session), c.ok);
    EXPECT_GT(session.reads, 0u) << "the session was not handed on";
    if (c.ok) {
      EXPECT_STREQ(names, c.names);
      // Freed on success only; after a failure names still points at the stack variable.
      g_free(names);
    } else {
      EXPECT_EQ(names, &sentinel) << "names written on failure";
    }
    kivtest::expect_no_logs();
  }
}

TEST(ProfileNamesTest, EmulatedCameraConfiguration) {
  kivtest::TempRoot root;
  g_autofree gchar *text = nullptr;
  // KIV_SOURCE_ROOT must be set in the environment, as a std::string cannot be built from a null
  // pointer.
  std::string path = std::string(g_getenv("KIV_SOURCE_ROOT")) + "/emulator/data/media.conf";
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &text, nullptr, nullptr));
  root.write(media_conf, text);
  g_autofree gchar *names = nullptr;
  // Unlike the table test, this call passes no session, which the function has to accept.
  ASSERT_TRUE(kiv_util_get_onvif_media_profiles_names(&names, nullptr));
  EXPECT_STREQ(names, "Profile_1 Profile_2");
}

// The root belongs to the fixture, so the cases of one test share it and each overwrites the same
// media.conf.
class UseCountTest : public testing::Test {
protected:
  WsConf *open(const std::string &text) {
    root.write("/media.conf", text);
    g_autoptr(GError) error = nullptr;
    WsConf *conf = ws_conf_open(root.under("/media.conf").c_str(), &error);
    // A function that returns a value cannot use ASSERT_NE; the caller repeats the check as an
    // assertion before it uses the handle.
    EXPECT_NE(conf, nullptr) << (error ? error->message : "");
    return conf;
  }
  kivtest::TempRoot root;
};

TEST_F(UseCountTest, Cases) {
  // Profiles A and C name enc1 and B names enc2, so enc1 counts 2. The VideoEncoder group whose
  // own token is enc1 adds nothing. Only C has an audio key, which leaves A and B for the NULL
  // query.
  const std::string three =
      "[WS.ONVIF.Media.Profile.0]\nToken=A\nVideoEncoderConfiguration=enc1\n"
      "[WS.ONVIF.Media.VideoEncoder.0]\nToken=enc1\n"
      "[WS.ONVIF.Media.Profile.1]\nToken=B\nVideoEncoderConfiguration=enc2\n"
      "[WS.ONVIF.Media.Profile.2]\nToken=C\nVideoEncoderConfiguration=enc1\nAudioEncoderConfiguration=aud\n";
  struct {
    const char *name;
    std::string file;
    // NULL and "" ask different things: NULL counts profiles that lack the key, "" counts those
    // that have it with nothing behind the '='.
    const char *value;
    const char *key;
    gint count;
  } cases[] = {
      {"two of three profiles name it", three, "enc1", "VideoEncoderConfiguration", 2},
      {"one profile", three, "enc2", "VideoEncoderConfiguration", 1},
      {"none", three, "enc9", "VideoEncoderConfiguration", 0},
      {"values compare exactly", three, "ENC1", "VideoEncoderConfiguration", 0},
      {"NULL value counts the profiles without the key", three, nullptr, "AudioEncoderConfiguration", 2},
      {"an empty value counts the profiles that name it empty, not those without the key",
       "[WS.ONVIF.Media.Profile.0]\nToken=A\nAudioEncoderConfiguration=\n"
       "[WS.ONVIF.Media.Profile.1]\nToken=B\n"
       "[WS.ONVIF.Media.Profile.2]\nToken=C\nAudioEncoderConfiguration=aud\n"
       "[WS.ONVIF.Media.Profile.3]\nToken=D\n",
       "", "AudioEncoderConfiguration", 1},
      {"a profile with an empty token is looked up by it",
       "[WS.ONVIF.Media.Profile.0]\nToken=\nVideoEncoderConfiguration=enc1\n"
       "[WS.ONVIF.Media.Profile.1]\nToken=B\nVideoEncoderConfiguration=enc1\n",
       "enc1", "VideoEncoderConfiguration", 2},
      {"no profiles", "[WS.ONVIF.Media.VideoEncoder.0]\nToken=enc1\n", "enc1", "VideoEncoderConfiguration", 0},
      {"a profile without a token is not looked at",
       "[WS.ONVIF.Media.Profile.0]\nVideoEncoderConfiguration=enc1\n"
       "[WS.ONVIF.Media.Profile.1]\nToken=B\nVideoEncoderConfiguration=enc1\n",
       "enc1", "VideoEncoderConfiguration", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WsConf *conf = open(c.file);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(kiv_util_get_usecount(conf, c.value, c.key), c.count);
    ws_conf_close(conf);
  }
  kivtest::expect_no_logs();
}

} // namespace
