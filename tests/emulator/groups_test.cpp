// SPDX-License-Identifier: LGPL-2.1-or-later
// Groups of parameters added and removed through the parameter service:
// members of the families that can grow take their loaded members' keys;
// every other change is refused with its own error and changes nothing.
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <atomic>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace {

namespace params = kiv::peers::parameters;

// Two fixed profiles, one with a key the other lacks.
constexpr const char data[] = "[root.Media]\nVideoEncoderConfigurations=E1\n\n"
                              "[root.Media.Profile.Profile_1]\nName=Main\nStreamPath=/media/stream1\n\n"
                              "[root.Media.Profile.Profile_2]\nName=Second\nPTZConfiguration=\n";

// Drives the parameter service over the bus and checks the outcome in the camera's own store. Each
// test starts from a fresh camera loaded with the two profiles in data, so counts and refusals
// below rest on that text.
class GroupsTest : public emutest::ClientTest {
protected:
  void SetUp() override {
    // The base comes first: it provides the camera that load() is called on and the client that
    // add() and remove() use.
    emutest::ClientTest::SetUp();
    ASSERT_TRUE(g_file_set_contents(path.c_str(), data, -1, nullptr));
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(camera->parameters().load(path, &error)) << error->message;
  }
  void TearDown() override {
    // The file goes before its directory, since g_rmdir takes an empty directory only.
    g_unlink(path.c_str());
    g_rmdir(dir.c_str());
    emutest::ClientTest::TearDown();
  }

  // Gives "()" on success, the empty reply tuple as printed, or else the D-Bus error's name, so
  // tests compare one string for both outcomes. The default spells out its type because an empty
  // dictionary has no entries to infer one from. The values text must parse, as
  // g_variant_new_parsed aborts on malformed input.
  std::string add(const std::string &group, const char *values = "@a{ss} {}") {
    return call(params::bus_name, params::object_path, params::interface, params::add_group,
                g_variant_new("(s@a{ss})", group.c_str(), g_variant_new_parsed(values)));
  }
  std::string remove(const std::string &group) {
    return call(params::bus_name, params::object_path, params::interface, params::remove_group,
                g_variant_new("(s)", group.c_str()));
  }
  // Reads the store in-process, giving "name=value" in the order names() has. End the prefix with
  // '.' to select one group: "root.Media.Profile.Add" would also match the parameters of "Added".
  std::vector<std::string> names_below(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &n : camera->parameters().names())
      if (n.compare(0, prefix.size(), prefix) == 0)
        out.push_back(n + "=" + camera->parameters().get(n).value_or("?"));
    return out;
  }

  // Must stay declared ahead of path, which is built from it. If no temporary directory can be
  // made, the fallback makes the write in SetUp() fail there.
  std::string dir = [] {
    g_autofree gchar *d = g_dir_make_tmp("kiv-groups-XXXXXX", nullptr);
    return std::string(d != nullptr ? d : "/nonexistent");
  }();
  std::string path = dir + "/camera.conf";
};

// StreamPath appears in Profile_1 only and PTZConfiguration in Profile_2 only, so the new group
// shows the union of the keys; the one not given a value starts empty.
TEST_F(GroupsTest, AddedGroupTakesTheFamilysKeysAndIsRemovedWhole) {
  ASSERT_EQ(add("root.Media.Profile.New-3_x", "{'Name': 'Created', 'StreamPath': '/media/New-3_x'}"), "()");
  EXPECT_EQ(names_below("root.Media.Profile.New-3_x."),
            (std::vector<std::string>{"root.Media.Profile.New-3_x.Name=Created",
                                      "root.Media.Profile.New-3_x.PTZConfiguration=",
                                      "root.Media.Profile.New-3_x.StreamPath=/media/New-3_x"}));
  // Its parameters are ordinary ones: they can be written.
  EXPECT_EQ(call(params::bus_name, params::object_path, params::interface, params::set_parameter,
                 g_variant_new("(ss)", "root.Media.Profile.New-3_x.PTZConfiguration", "P1")),
            "()");
  EXPECT_EQ(remove("root.Media.Profile.New-3_x"), "()");
  EXPECT_TRUE(names_below("root.Media.Profile.New-3_x.").empty());
  // The fixed profiles keep two parameters each, 2 + 2 = 4: the removal leaves them alone, and
  // neither has gained the other's key.
  EXPECT_EQ(names_below("root.Media.Profile.Profile_").size(), 4u);
  // Gone, it is no group to remove; its name is free again.
  EXPECT_EQ(remove("root.Media.Profile.New-3_x"), params::no_such_group_error);
  EXPECT_EQ(add("root.Media.Profile.New-3_x"), "()");
}

TEST_F(GroupsTest, RefusedChangesLeaveTheParametersAsTheyWere) {
  ASSERT_EQ(add("root.Media.Profile.Added"), "()");
  // Taken after "Added" exists, so the comparison at the end also shows that refusals aimed at an
  // added group leave it intact.
  const std::vector<std::string> before = names_below("root.");
  // Exactly at the limit; the table appends one more 'a' to go a single character over it.
  const std::string longest(kivemu::ParameterStore::max_member_length, 'a');
  const struct {
    const char *what;
    std::string group;
    const char *values;
    const char *error;
  } adds[] = {
      {"a fixed profile", "root.Media.Profile.Profile_1", "@a{ss} {}", params::group_exists_error},
      {"an added profile", "root.Media.Profile.Added", "@a{ss} {}", params::group_exists_error},
      {"a key the family lacks", "root.Media.Profile.Other", "{'Name': 'x', 'Secret': 'y'}", params::unknown_key_error},
      {"another family", "root.Media.Encoder.X", "@a{ss} {}", params::not_growable_error},
      {"the family itself", "root.Media.Profile", "@a{ss} {}", params::not_growable_error},
      {"an empty member", "root.Media.Profile.", "@a{ss} {}", params::not_growable_error},
      {"a deeper group", "root.Media.Profile.A.B", "@a{ss} {}", params::not_growable_error},
      {"a member with a space", "root.Media.Profile.A B", "@a{ss} {}", params::not_growable_error},
      {"a member with a slash", "root.Media.Profile.a/b", "@a{ss} {}", params::not_growable_error},
      {"a member too long", "root.Media.Profile." + longest + "a", "@a{ss} {}", params::not_growable_error},
  };
  for (const auto &c : adds) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(add(c.group, c.values), c.error);
  }
  // Removal tells three cases apart: a loaded group is fixed, an absent member is unknown, and a
  // name outside the family is not growable. "Add" checks that the whole member name has to match,
  // not just the start of "Added".
  const struct {
    const char *what;
    std::string group;
    const char *error;
  } removes[] = {
      {"a fixed profile", "root.Media.Profile.Profile_2", params::fixed_group_error},
      {"no such profile", "root.Media.Profile.Nothing", params::no_such_group_error},
      {"another family", "root.Media", params::not_growable_error},
      {"a prefix of an added one", "root.Media.Profile.Add", params::no_such_group_error},
  };
  for (const auto &c : removes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(remove(c.group), c.error);
  }
  // Has to run before the longest name is added, because that add succeeds and changes the list.
  EXPECT_EQ(names_below("root."), before);
  // The longest name allowed is taken.
  EXPECT_EQ(add("root.Media.Profile." + longest), "()");
}

// The cap counts loaded members along with added ones: starting at 2, the loop makes max_members -
// 2 groups and the next add is refused.
TEST_F(GroupsTest, AFamilyHoldsAtMostItsCapOfMembers) {
  // Two fixed members are loaded.
  for (size_t i = 2; i < kivemu::ParameterStore::max_members; i++) {
    SCOPED_TRACE(i);
    ASSERT_EQ(add("root.Media.Profile.P" + std::to_string(i)), "()");
  }
  EXPECT_EQ(add("root.Media.Profile.OneMore"), params::family_full_error);
  // Removing one member frees one place, which a different name can take.
  ASSERT_EQ(remove("root.Media.Profile.P5"), "()");
  EXPECT_EQ(add("root.Media.Profile.OneMore"), "()");
}

// Eight threads call the store directly rather than through the one client connection, so that the
// adds can overlap inside add_group.
TEST_F(GroupsTest, ConcurrentAddsOfOneGroupCreateItOnce) {
  std::vector<GThread *> threads;
  // Lives on this stack frame, so the joins below must finish before the test returns. The counter
  // is atomic because several threads could raise it if the store let more than one add through.
  struct Shared {
    kivemu::ParameterStore *store;
    std::atomic<int> done{0};
  } shared{&camera->parameters()};
  for (int i = 0; i < 8; i++)
    threads.push_back(g_thread_new(
        "add",
        [](gpointer p) -> gpointer {
          auto *s = static_cast<Shared *>(p);
          if (s->store->add_group("root.Media.Profile.Race", {{"Name", "r"}}) == kivemu::ParameterStore::GroupChange::done)
            s->done++;
          return nullptr;
        },
        &shared));
  for (GThread *t : threads)
    g_thread_join(t);
  EXPECT_EQ(shared.done.load(), 1);
  // Name was given, PTZConfiguration and StreamPath come from the family: three parameters, with
  // no duplicates from the losing adds.
  EXPECT_EQ(names_below("root.Media.Profile.Race.").size(), 3u);
}

} // namespace
