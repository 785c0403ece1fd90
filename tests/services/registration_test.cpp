// SPDX-License-Identifier: LGPL-2.1-or-later
#include <glib/gstdio.h>
#include <string>
#include <vector>

#include "services_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

namespace {

// Checks the registry's two halves together: the file written for each service and the table of
// capability functions kept in this process. A test registers or unregisters, then looks at the
// file or lists the directory, where the capability text shows which function the table holds.
// Since the table outlives a test, tests that record a function end by unregistering it. The last
// test covers the separate list of init functions.
int first_calls = 0;
int second_calls = 0;
gchar *first_caps() {
  ++first_calls;
  return g_strdup("<first/>");
}
gchar *second_caps() {
  ++second_calls;
  return g_strdup("<second/>");
}

// The capability text listed for a namespace, "(no record)" when the
// namespace is not listed, "(null)" for a NULL field.
std::string listed_caps(const char *ns) {
  Listing l(TRUE);
  kiv_service_record *r = l.find(ns);
  if (r == nullptr)
    return "(no record)";
  return r->capabilities ? r->capabilities : "(null)";
}

} // namespace

using RegistrationTest = ServicesTest;

TEST_F(RegistrationTest, WritesOneGroupWithFiveKeysInOrder) {
  kiv_services_register_service("http://www.onvif.org/ver10/device/wsdl", "http://10.0.0.1/nelor",
                                "http://10.0.0.1/onvif/device_service", nullptr, 2, 60, "device.conf");
  EXPECT_EQ(contents("device.conf"), registration("http://www.onvif.org/ver10/device/wsdl", "http://10.0.0.1/nelor",
                                                  "http://10.0.0.1/onvif/device_service", "2", "60"));

  // A second registration replaces the whole file; strings carry the key
  // file's escaping, negative versions their sign.
  kiv_services_register_service("urn:other", " lead\nline\\", "x", nullptr, -3, -40, "device.conf");
  // A leading space is written as \s, a line break as \n and a backslash as two, so the value
  // stays on one line; the listing below must undo this.
  EXPECT_EQ(contents("device.conf"), registration("urn:other", "\\slead\\nline\\\\", "x", "-3", "-40"));
  expect_no_logs();

  Listing l(FALSE);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_STREQ(l.at(0)->nelor_xaddr, " lead\nline\\");
  EXPECT_EQ(l.at(0)->ver_major, -3);
  EXPECT_EQ(l.at(0)->ver_minor, -40);
}

TEST_F(RegistrationTest, AnyFileNameIsWrittenButOnlyConfFilesAreListed) {
  kiv_services_register_service("urn:plain", "n", "o", nullptr, 1, 0, "plain.txt");
  EXPECT_EQ(contents("plain.txt"), registration("urn:plain", "n", "o", "1", "0"));
  EXPECT_EQ(Listing(FALSE).size(), 0u);
  expect_no_logs();
}

TEST_F(RegistrationTest, MissingArgumentsChangeNothing) {
  const char *ns = "urn:reg:missing";
  struct Case {
    const char *ns, *nelor, *onvif, *file;
  } const cases[] = {
      {nullptr, "n", "o", "m.conf"},
      {ns, nullptr, "o", "m.conf"},
      {ns, "n", nullptr, "m.conf"},
      {ns, "n", "o", nullptr},
  };
  // Each row lacks one of the four strings, but the function is given each time, so that a partial
  // registration would show.
  for (const Case &c : cases)
    kiv_services_register_service(c.ns, c.nelor, c.onvif, first_caps, 1, 0, c.file);
  expect_no_logs();
  // The arguments are checked before the directory is made.
  EXPECT_FALSE(g_file_test(dir().c_str(), G_FILE_TEST_EXISTS));

  // Not even the capability function was recorded.
  kiv_services_register_service(ns, "n", "o", nullptr, 1, 0, "m.conf");
  // Registering with NULL keeps a function already recorded, so "(null)" proves that there was
  // none.
  EXPECT_EQ(listed_caps(ns), "(null)");
  kiv_services_unregister_service("m.conf");
  expect_no_logs();
}

TEST_F(RegistrationTest, AFunctionIsReplacedButNotClearedByRegisteringAgain) {
  const char *ns = "urn:reg:replace";
  kiv_services_register_service(ns, "n", "o", first_caps, 1, 0, "r.conf");
  kiv_services_register_service(ns, "n", "o", nullptr, 1, 0, "r.conf");
  EXPECT_EQ(listed_caps(ns), "<first/>");
  kiv_services_register_service(ns, "n", "o", second_caps, 1, 0, "r.conf");
  // Reset here because the first listing has already run first_caps.
  first_calls = second_calls = 0;
  EXPECT_EQ(listed_caps(ns), "<second/>");
  EXPECT_EQ(first_calls, 0);
  EXPECT_EQ(second_calls, 1);

  kiv_services_unregister_service("r.conf");
  EXPECT_FALSE(exists("r.conf"));
  // The entry went with the file: a new registration without a function has none.
  kiv_services_register_service(ns, "n", "o", nullptr, 1, 0, "r.conf");
  EXPECT_EQ(listed_caps(ns), "(null)");
  kiv_services_unregister_service("r.conf");
  expect_no_logs();
}

TEST_F(RegistrationTest, UnregisteringAMissingFileLogsAndKeepsTheTable) {
  const char *ns = "urn:reg:keep";
  kiv_services_register_service(ns, "n", "o", first_caps, 1, 0, "keep.conf");
  // The table goes by namespace, which is learned from the file; without a file there is no entry
  // to drop.
  kiv_services_unregister_service("gone.conf");
  expect_logs({{G_LOG_LEVEL_WARNING, "kiv_services_unregister_service: failed to remove -- " + path("gone.conf")}});
  EXPECT_EQ(listed_caps(ns), "<first/>");

  // A NULL name is ignored without a log line.
  kiv_services_unregister_service(nullptr);
  expect_no_logs();
  kiv_services_unregister_service("keep.conf");
}

TEST_F(RegistrationTest, UnregisteringAnotherProcesssFileDeletesIt) {
  const char *ns = "urn:reg:shared";
  kiv_services_register_service(ns, "n", "o", first_caps, 1, 0, "mine.conf");
  // Files of another process: one naming a namespace unknown here, one
  // naming the namespace that this process recorded.
  write_file("foreign.conf", registration("urn:reg:foreign", "n", "o", "1", "0"));
  write_file("same-ns.conf", registration(ns, "n", "o", "1", "0"));
  write_file("garbage.conf", "not a key file");

  // The broken file goes first, because a listing would log a line for it and the final check
  // expects none. It names no namespace, so it is deleted and the table stays as it is.
  kiv_services_unregister_service("garbage.conf");
  EXPECT_FALSE(exists("garbage.conf"));
  EXPECT_EQ(listed_caps(ns), "<first/>");
  kiv_services_unregister_service("foreign.conf");
  EXPECT_FALSE(exists("foreign.conf"));
  EXPECT_EQ(listed_caps(ns), "<first/>");
  // The entry goes by the namespace in the file, not by the file name: removing this file drops
  // the function although mine.conf, which names the same namespace, is still listed.
  kiv_services_unregister_service("same-ns.conf");
  EXPECT_FALSE(exists("same-ns.conf"));
  EXPECT_EQ(listed_caps(ns), "(null)");

  kiv_services_unregister_service("mine.conf");
  expect_no_logs();
}

TEST_F(RegistrationTest, WriteFailuresAreLoggedAndTheFunctionIsStillRecorded) {
  const char *ns = "urn:reg:failing";
  // A file where the run directory's parent should be.
  root.write("/var/run/kiv", "not a directory");
  kiv_services_register_service(ns, "n", "o", first_caps, 1, 0, "f.conf");
  expect_logs({{G_LOG_LEVEL_WARNING, "kiv_services_register_service: mkdir failed -- -1"}});

  std::string blocked = root.under("/var/run/kiv");
  ASSERT_EQ(g_unlink(blocked.c_str()), 0);
  // The run directory can be made now, but the directory below it is missing, so this attempt gets
  // past mkdir and fails when the file is created.
  kiv_services_register_service(ns, "n", "o", nullptr, 1, 0, "no-such-dir/f.conf");
  std::vector<kivtest::LogRecord> logs = kivtest::take_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, G_LOG_LEVEL_WARNING);
  // Only the start is compared, since GLib first creates a temporary file with a random ending on
  // its name.
  const std::string head =
      "kiv_services_register_service: file_err -- Failed to create file “" + path("no-such-dir/f.conf");
  EXPECT_EQ(logs[0].message.substr(0, head.size()), head) << logs[0].message;

  // Both failed registrations kept the function.
  kiv_services_register_service(ns, "n", "o", nullptr, 1, 0, "f.conf");
  EXPECT_EQ(listed_caps(ns), "<first/>");
  kiv_services_unregister_service("f.conf");
  expect_no_logs();
}

TEST_F(RegistrationTest, PathsAreCutTo255Bytes) {
  const std::string full = path(std::string(300, 'n'));
  // Both calls must cut alike, or the file could not be found again for removal. The 255 bytes
  // include the directory, so fewer than 255 of the 300 letters are left.
  const std::string cut = full.substr(0, 255);
  kiv_services_register_service("urn:reg:long", "n", "o", nullptr, 1, 0, std::string(300, 'n').c_str());
  EXPECT_TRUE(g_file_test(cut.c_str(), G_FILE_TEST_IS_REGULAR)) << cut;
  kiv_services_unregister_service(std::string(300, 'n').c_str());
  EXPECT_FALSE(g_file_test(cut.c_str(), G_FILE_TEST_EXISTS));
  expect_no_logs();
}

namespace {
std::vector<std::string> init_calls;
void init_c() { init_calls.push_back("c"); }
void init_a() { init_calls.push_back("a"); }
// Adds to the list while it is being run. After "a" and "b" the size is 2, below 3, so init_c is
// registered.
void init_b() {
  init_calls.push_back("b");
  // Registered during the pass: runs later in the same pass.
  if (init_calls.size() < 3)
    kiv_services_register_init(init_c);
}
} // namespace

// Functions run in the order registered, and one registered twice runs twice: a, b, a are queued,
// b adds c behind them, which gives a, b, a, c.
TEST(InitListTest, RunsEveryFunctionOnceInOrderThenForgetsThem) {
  init_calls.clear();
  kiv_services_call_init(); // nothing registered yet
  EXPECT_TRUE(init_calls.empty());

  kiv_services_register_init(init_a);
  kiv_services_register_init(init_b);
  kiv_services_register_init(init_a);
  kiv_services_call_init();
  EXPECT_EQ(init_calls, (std::vector<std::string>{"a", "b", "a", "c"}));

  // The list was released: a second pass runs nothing.
  kiv_services_call_init();
  EXPECT_EQ(init_calls.size(), 4u);
  expect_no_logs();

  // A NULL function is refused, never called.
  kiv_services_register_init(nullptr);
  kivtest::expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_services_register_init: assertion 'init != NULL' failed"}});
  // This pass would run the refused entry if it had been put in the list.
  kiv_services_call_init();
  EXPECT_EQ(init_calls.size(), 4u);
}
