// SPDX-License-Identifier: LGPL-2.1-or-later
// The configuration file read through the table of keys: a key or group it
// does not know stops the start with its line and the nearest known name,
// values outside their range are refused, each kind of key reaches its
// setting, and the printed configuration is one the daemon takes as it is.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/config_keys.h"

using namespace kivd;

namespace {

class ConfigFile : public ::testing::Test {
protected:
  void SetUp() override {
    gchar *p = nullptr;
    int fd = g_file_open_tmp("kiv-config-XXXXXX.conf", &p, nullptr);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = p;
    g_free(p);
  }
  void TearDown() override { g_unlink(path_.c_str()); }

  // Loads text as the configuration file; the error when it is refused.
  bool load(const std::string &text, daemon_cfg::Config &config, std::string &error) {
    EXPECT_TRUE(g_file_set_contents(path_.c_str(), text.c_str(), -1, nullptr));
    EXPECT_EQ(g_chmod(path_.c_str(), 0600), 0);
    return daemon_cfg::load(path_.c_str(), config, error);
  }
  std::string refusal(const std::string &text) {
    daemon_cfg::Config config;
    std::string error;
    EXPECT_FALSE(load(text, config, error)) << text;
    return error;
  }

  std::string path_;
};

TEST_F(ConfigFile, AnUnknownKeyOrGroupIsRefusedWithItsLineAndTheNearestName) {
  struct Case {
    const char *name, *text, *error; // error: after "unknown ", @ for the file's path
  } cases[] = {
      {"a letter left out", "[daemon]\nport=0\n\n# the limits\nmax_conections=5\n[users]\na=b\n",
       "key 'max_conections' at @:5; did you mean 'max_connections'?"},
      {"two letters swapped", "[daemon]\nprot=0\n[users]\na=b\n", "key 'prot' at @:2; did you mean 'port'?"},
      {"spaces around the name", "[daemon]\n  realms = x\n[users]\na=b\n", "key 'realms' at @:2; did you mean 'realm'?"},
      {"nothing near", "[daemon]\nport=0\ncolour=blue\n[users]\na=b\n", "key 'colour' at @:3"},
      {"a fixed limit is no key", "[daemon]\nmax_users=40\n[users]\na=b\n", "key 'max_users' at @:2"},
      {"a group misspelt", "[daemon]\nport=0\n[user]\na=b\n", "group '[user]' at @:3; did you mean '[users]'?"},
      {"a group of its own", "[users]\na=b\n[network]\nmtu=1500\n", "group '[network]' at @:3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string want = std::string("unknown ") + c.error;
    want.replace(want.find('@'), 1, path_);
    EXPECT_EQ(refusal(c.text), want);
  }
}

TEST_F(ConfigFile, ValuesOutsideTheirRangeOrTypeAreRefused) {
  struct Case {
    const char *line, *error;
  } cases[] = {
      {"workers=0", "[daemon] workers must be an integer from 1 to 1024"},
      {"max_request_bytes=16777217", "[daemon] max_request_bytes must be an integer from 1024 to 16777216"},
      {"idle_timeout=ten", "[daemon] idle_timeout must be an integer from 1 to 3600"},
      {"discovery=maybe", "[daemon] discovery must be true or false"},
      {"state_dir=relative/state", "[daemon] state_dir must be an absolute path"},
      {"realm=a\"b", "[daemon] realm must be text without quotes, backslashes or control characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(refusal(std::string("[daemon]\n") + c.line + "\n[users]\na=b\n"), c.error);
  }
}

TEST_F(ConfigFile, EachKindOfKeyReachesItsSetting) {
  daemon_cfg::Config config;
  std::string error;
  ASSERT_TRUE(load("[daemon]\naddress=0.0.0.0\nport=8554\nstate_dir=/srv/kiv\ndiscovery=true\nhttp_digest=false\n"
                   "max_request_bytes=2048\nmax_headers=9\nmax_attributes_per_element=5\nsend_timeout=7\n"
                   "max_connections_per_address=0\n[users]\na=b\n",
                   config, error))
      << error;
  EXPECT_EQ(config.address, "0.0.0.0");
  EXPECT_EQ(config.port, 8554);
  EXPECT_EQ(config.state_dir, "/srv/kiv");
  EXPECT_TRUE(config.discovery);
  EXPECT_FALSE(config.http_digest);
  EXPECT_EQ(config.limits.http.max_request_bytes, 2048u);
  EXPECT_EQ(config.limits.http.max_headers, 9u);
  EXPECT_EQ(config.limits.xml.max_attributes_per_element, 5u);
  EXPECT_EQ(config.limits.send_timeout, 7);
  EXPECT_EQ(config.limits.max_connections_per_address, 0u);
  // What the file leaves out keeps its default.
  EXPECT_EQ(config.limits.recv_timeout, 5);
  EXPECT_EQ(config.realm, "kiv-onvif");
}

TEST_F(ConfigFile, ThePrintedConfigurationIsTakenAsItIs) {
  // Every key at its default, uncommented, and a user: each printed default
  // is within its range, and what is printed is what the daemon reads.
  std::string text, printed = config_keys::describe();
  size_t keys = 0;
  for (std::string_view rest = printed; !rest.empty();) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.size() > 1 && line[0] == '#' && g_ascii_islower(line[1]) && line.find('=') != std::string_view::npos) {
      line.remove_prefix(1);
      keys++;
    }
    text += std::string(line) + (line == "[users]" ? "\na=b\n" : "\n");
  }
  EXPECT_EQ(keys, std::size(config_keys::daemon_keys));
  daemon_cfg::Config config;
  std::string error;
  ASSERT_TRUE(load(text, config, error)) << error << "\n" << text;
  EXPECT_EQ(config.port, 8080);
  EXPECT_EQ(config.state_dir, "/var/lib/kiv-onvif-daemon");
  EXPECT_EQ(config.limits.max_connections_per_address, 0u);
  EXPECT_EQ(config.users.size(), 1u);
}

} // namespace
