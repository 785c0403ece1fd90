// SPDX-License-Identifier: LGPL-2.1-or-later
// The default access policy against the ONVIF core document's table,
// and the user levels as the configuration file gives them.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "security/access_policy.h"
#include "core/config.h"

using namespace kivd;

namespace {

using core::access_class;
using policy::user_level;

// "Default Access Policy Definition": an X where the level (Administrator,
// Operator, User, Anonymous) may use the class.
struct PolicyRow {
  access_class cls;
  const char *name;
  // One character for each entry of levels, in the same order: 'X' where the policy must grant,
  // '-' where it must refuse. "XX--" thus grants administrator and operator_ and refuses user and
  // anonymous. A new level needs another character in each row, or the loop reads the string's
  // terminating null or beyond it.
  const char *grants;
};
// The test walks these rows and not the enumeration, so a class added to access_class is tested
// once it has a row here.
constexpr PolicyRow table[] = {
    {access_class::pre_auth, "PRE_AUTH", "XXXX"},
    {access_class::read_system, "READ_SYSTEM", "XXX-"},
    {access_class::read_system_sensitive, "READ_SYSTEM_SENSITIVE", "XX--"},
    {access_class::read_system_secret, "READ_SYSTEM_SECRET", "X---"},
    {access_class::write_system, "WRITE_SYSTEM", "X---"},
    {access_class::unrecoverable, "UNRECOVERABLE", "X---"},
    {access_class::read_media, "READ_MEDIA", "XXX-"},
    {access_class::actuate, "ACTUATE", "XX--"},
};
// The order is that of the columns in grants, as levels[i] is compared with grants[i]; changing
// one without the other tests the wrong level.
constexpr user_level levels[] = {user_level::administrator, user_level::operator_, user_level::user,
                                 user_level::anonymous};

TEST(AccessPolicy, GrantsWhatTheDefaultPolicyTableGrants) {
  for (const PolicyRow &row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(policy::to_string(row.cls), row.name);
    for (size_t i = 0; i < std::size(levels); i++) {
      SCOPED_TRACE(policy::to_string(levels[i]));
      // Both directions count: a '-' demands false, so a policy that grants too much fails just
      // like one that grants too little.
      EXPECT_EQ(policy::allowed(levels[i], row.cls), row.grants[i] == 'X');
    }
  }
  // A value outside the enumerations grants nothing.
  EXPECT_FALSE(policy::allowed(user_level::administrator, static_cast<access_class>(200)));
  // pre_auth is granted to all four levels, anonymous included, so a refusal here has to come from
  // the unknown level and not from the class.
  EXPECT_FALSE(policy::allowed(static_cast<user_level>(200), access_class::pre_auth));
}

TEST(AccessPolicy, ParsesTheLevelsAUserMayHave) {
  EXPECT_EQ(policy::parse_level("Administrator"), user_level::administrator);
  EXPECT_EQ(policy::parse_level("Operator"), user_level::operator_);
  EXPECT_EQ(policy::parse_level("User"), user_level::user);
  // "Anonymous" is a level of the policy but not one that a user can be given. The other strings
  // show that the match is exact: no other case, no short form, no trailing space.
  for (const char *bad : {"Anonymous", "administrator", "Admin", "", "User "})
    EXPECT_EQ(policy::parse_level(bad), std::nullopt) << bad;
}

// Loads a configuration with the given [users] and [levels] lines.
bool load_groups(const std::string &groups, daemon_cfg::Config &config, std::string &error) {
  gchar *path = nullptr;
  int fd = g_file_open_tmp("kiv-levels-XXXXXX.conf", &path, nullptr);
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
  // function returning bool.
  EXPECT_GE(fd, 0);
  // groups is appended behind the [daemon] lines, so it has to open with its own group header or
  // its lines would count as [daemon] keys.
  std::string text = "[daemon]\nport=0\n" + groups;
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  g_chmod(path, 0600);
  // The result is kept so that the temporary file is removed and its name freed on failure too.
  bool ok = daemon_cfg::load(path, config, error);
  g_unlink(path);
  g_free(path);
  return ok;
}

TEST(ConfigLevels, EveryUserGetsItsLevelOrTheLowest) {
  daemon_cfg::Config config;
  std::string error;
  // "plain" has no line under [levels] and so must come out with the default level. The spaces in
  // "op = Operator" must become part of neither the key nor the value.
  ASSERT_TRUE(load_groups("[users]\nadmin=a\nop=b\nviewer=c\nplain=d\n"
                          "[levels]\nadmin=Administrator\nop = Operator\nviewer=User\n",
                          config, error))
      << error;
  std::map<std::string, user_level> want = {{"admin", user_level::administrator},
                                            {"op", user_level::operator_},
                                            {"viewer", user_level::user},
                                            {"plain", user_level::user}};
  // Comparing whole maps also catches a user too many or one left out, which looking up single
  // names would miss.
  EXPECT_EQ(config.levels, want);
  EXPECT_EQ(daemon_cfg::default_level, user_level::user);
}

TEST(ConfigLevels, RefusesWhatIsNoLevelOfAUser) {
  struct Case {
    const char *levels;
    const char *error;
  } cases[] = {
      {"admin=Admin\n", "[levels] admin must be Administrator, Operator or User"},
      {"admin=Anonymous\n", "[levels] admin must be Administrator, Operator or User"},
      {"admin=\n", "[levels] admin must be Administrator, Operator or User"},
      {"nobody=User\n", "[levels] nobody is no user of [users]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.levels);
    daemon_cfg::Config config;
    std::string error;
    // config and error are new for each case, so a message left by the one before cannot pass for
    // this one's.
    EXPECT_FALSE(load_groups(std::string("[users]\nadmin=a\n[levels]\n") + c.levels, config, error));
    EXPECT_EQ(error, c.error);
  }
}

} // namespace
