// SPDX-License-Identifier: LGPL-2.1-or-later
#include <string>
#include <vector>

#include <glib/gstdio.h>
#include "services_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

namespace {

// The capability function of the listing tests returns a copy of this text.
const char *caps_text = nullptr;
// Lets a test prove when the function was run and when not; a call that returns NULL counts too.
int caps_calls = 0;
gchar *scripted_caps() {
  ++caps_calls;
  return caps_text ? g_strdup(caps_text) : nullptr;
}

const std::string err = "kiv_services_get_service: err -- ";

} // namespace

// The scripted text and the counter are globals that outlive a test, so each test starts with both
// cleared and sets what it needs.
class ListingTest : public ServicesTest {
protected:
  void SetUp() override {
    caps_text = nullptr;
    caps_calls = 0;
  }
};

// The name is judged by its ending alone: ".conf" and "x.conf.conf" pass, "device.conf.bak" does
// not. The directory "sub" fails the same check, so it is passed over without a log line.
TEST_F(ListingTest, ListsOnlyFilesEndingInConf) {
  kiv_services_register_service("urn:l:device", "http://n/device", "http://o/device", nullptr, 2, 60, "device.conf");
  write_file("device.conf.bak", registration("urn:l:bak", "n", "o", "1", "0"));
  write_file("README", registration("urn:l:readme", "n", "o", "1", "0"));
  write_file("x.conf.conf", registration("urn:l:double", "n", "o", "1", "1"));
  write_file(".conf", registration("urn:l:bare", "n", "o", "3", "4"));
  ASSERT_EQ(g_mkdir(path("sub").c_str(), 0755), 0);

  Listing l(FALSE);
  // Directory order is not fixed, so the records are sorted first; the checks below expect them by
  // namespace.
  std::vector<kiv_service_record *> r = l.sorted();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_STREQ(r[0]->service_namespace, "urn:l:bare");
  EXPECT_EQ(r[0]->ver_major, 3);
  EXPECT_EQ(r[0]->ver_minor, 4);
  EXPECT_STREQ(r[1]->service_namespace, "urn:l:device");
  EXPECT_STREQ(r[1]->nelor_xaddr, "http://n/device");
  EXPECT_STREQ(r[1]->onvif_xaddr, "http://o/device");
  EXPECT_EQ(r[1]->capabilities, nullptr);
  EXPECT_EQ(r[1]->ver_major, 2);
  EXPECT_EQ(r[1]->ver_minor, 60);
  EXPECT_STREQ(r[2]->service_namespace, "urn:l:double");
  expect_no_logs();
}

TEST_F(ListingTest, AppendsBehindWhatTheArrayHolds) {
  write_file("a.conf", registration("urn:l:a", "n", "o", "1", "0"));
  // The array holds plain pointers and has no clear function, so freeing it leaves the records
  // alone: the first is on the stack, the second is released through its own holder.
  GArray *array = g_array_new(FALSE, FALSE, sizeof(kiv_service_record *));
  kiv_service_record first{};
  kiv_service_record *held = &first;
  g_array_append_val(array, held);
  kiv_services_get_services(array, FALSE);
  ASSERT_EQ(array->len, 2u);
  EXPECT_EQ(g_array_index(array, kiv_service_record *, 0), &first);
  kiv::service_record_unique added(g_array_index(array, kiv_service_record *, 1));
  EXPECT_STREQ(added->service_namespace, "urn:l:a");
  added.reset();
  g_array_free(array, TRUE);

  kiv_services_get_services(nullptr, FALSE);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_services_get_services: assertion 'services != NULL' failed"}});
}

TEST_F(ListingTest, AMissingRunDirectoryIsLogged) {
  // Nothing has been registered or written yet, so the directory is absent; that gives an empty
  // listing and one warning.
  Listing l(TRUE);
  EXPECT_EQ(l.size(), 0u);
  expect_logs({{G_LOG_LEVEL_WARNING, err + "Error opening directory “" + dir() + "”: No such file or directory"}});
}

// Each bad file is skipped with one line; a good file beside it is listed.
// Records started for a skipped file are released whole (the suite runs
// under LeakSanitizer), including a capability text already fetched.
TEST_F(ListingTest, BadFilesAreSkippedWithTheirReason) {
  const char *ns = "urn:l:bad";
  caps_text = "<?xml version=\"1.0\"?>\n<caps/>";
  // The namespace gets a function; its own file goes again.
  kiv_services_register_service(ns, "n", "o", scripted_caps, 1, 0, "placeholder.conf");
  // Deleted by hand, since unregistering would also drop the function that the namespace must keep
  // for the cases below.
  ASSERT_EQ(g_unlink(path("placeholder.conf").c_str()), 0);

  const std::string ok = registration("urn:l:good", "n", "o", "1", "0");
  // The counts show the order of reading: namespace and both addresses come first, then the
  // capability function is called, then the versions are read. A missing ONVIF_XADDR therefore
  // costs no call, while a missing VER_MAJOR is found after one, with a text to release.
  struct Case {
    const char *what;
    std::string text;
    std::string log;
    int caps_calls; // with capabilities requested
  } const cases[] = {
      {"empty", "", "no data size in " + path("bad.conf"), 0},
      {"not a key file", "just text\n",
       "Key file contains line “just text” which is not a key-value pair, group, or comment", 0},
      {"no group", "[OTHER]\nNAMESPACE=x\n", "Key file does not have group “SERVICE”", 0},
      {"no namespace", "[SERVICE]\nNELOR_XADDR=n\nONVIF_XADDR=o\nVER_MAJOR=1\nVER_MINOR=0\n",
       "Key file does not have key “NAMESPACE” in group “SERVICE”", 0},
      {"no nelor address", std::string("[SERVICE]\nNAMESPACE=") + ns + "\nONVIF_XADDR=o\nVER_MAJOR=1\nVER_MINOR=0\n",
       "Key file does not have key “NELOR_XADDR” in group “SERVICE”", 0},
      {"no onvif address", std::string("[SERVICE]\nNAMESPACE=") + ns + "\nNELOR_XADDR=n\nVER_MAJOR=1\nVER_MINOR=0\n",
       "Key file does not have key “ONVIF_XADDR” in group “SERVICE”", 0},
      {"no major version", std::string("[SERVICE]\nNAMESPACE=") + ns + "\nNELOR_XADDR=n\nONVIF_XADDR=o\nVER_MINOR=0\n",
       "Key file does not have key “VER_MAJOR” in group “SERVICE”", 1},
      {"minor version not a number", registration(ns, "n", "o", "1", "six"),
       "Key file contains key “VER_MINOR” in group “SERVICE” which has a value that cannot be interpreted.", 1},
  };
  for (gboolean with_caps : {gboolean{FALSE}, gboolean{TRUE}}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (with_caps ? " with capabilities" : ""));
      write_file("bad.conf", c.text);
      write_file("good.conf", ok);
      caps_calls = 0;
      Listing l(with_caps);
      ASSERT_EQ(l.size(), 1u);
      EXPECT_STREQ(l.at(0)->service_namespace, "urn:l:good");
      // The good file's namespace has no function, so a call counted here comes from the bad file.
      EXPECT_EQ(caps_calls, with_caps ? c.caps_calls : 0);
      expect_logs({{G_LOG_LEVEL_WARNING, err + c.log}});
    }
  }
  ASSERT_EQ(g_unlink(path("bad.conf").c_str()), 0);
  // The function is still in the table, and NULL does not clear it. Registering only brings back a
  // file that names the namespace, so that unregistering can find the entry and remove it.
  kiv_services_register_service(ns, "n", "o", nullptr, 1, 0, "placeholder.conf");
  kiv_services_unregister_service("placeholder.conf");
  expect_no_logs();
}

TEST_F(ListingTest, AnUnreadableFileIsSkipped) {
  // A directory whose name ends in .conf passes the name check but cannot be read as a file.
  ASSERT_EQ(g_mkdir_with_parents(path("dir.conf").c_str(), 0755), 0);
  write_file("good.conf", registration("urn:l:good", "n", "o", "1", "0"));
  // GLib's own wording for this failure.
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *ignored = nullptr;
  // The same read is made to fail here, so the expected text follows GLib and the system.
  ASSERT_FALSE(g_file_get_contents(path("dir.conf").c_str(), &ignored, nullptr, &error));

  Listing l(FALSE);
  ASSERT_EQ(l.size(), 1u);
  expect_logs({{G_LOG_LEVEL_WARNING, err + error->message}});
}

TEST_F(ListingTest, CapabilityTextsLoseALeadingXmlDeclaration) {
  const char *ns = "urn:l:caps";
  kiv_services_register_service(ns, "n", "o", scripted_caps, 1, 0, "caps.conf");
  // The rule behind these rows: if "<?xml" starts at byte 0, 1 or 2, the text is cut behind the
  // first "?>". In " <?xml?><a/>" it starts at byte 1 and the "?>" ends at byte 7, which leaves
  // "<a/>".
  struct Case {
    const char *text;
    const char *listed;
  } const cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tds:Capabilities/>", "\n<tds:Capabilities/>"},
      {"<?xml version=\"1.0\"?><a/>", "<a/>"},
      {"<a/>", "<a/>"},
      {" <?xml?><a/>", "<a/>"},
      {"\n\n<?xml?>\n<a/>", "\n<a/>"},      // "<?xml" at byte 2
      {"   <?xml?><a/>", "   <?xml?><a/>"}, // at byte 3: kept whole
      {"<a/><?xml?>", "<a/><?xml?>"},
      {"<?xml version=\"1.0\"", "<?xml version=\"1.0\""}, // no "?>": kept whole
      {"<?xml?><a>?></a>", "<a>?></a>"},                  // the first "?>" ends it
      {"?><?xml?>\n<a/>", "<?xml?>\n<a/>"},               // searched from the start of the text
      {"<?xml?>", ""},
      {"<?xm", "<?xm"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    caps_text = c.text;
    caps_calls = 0;
    Listing l(TRUE);
    ASSERT_EQ(l.size(), 1u);
    // A text stripped to nothing is still a text: the field is then an empty string, while NULL
    // means that there is none.
    ASSERT_NE(l.at(0)->capabilities, nullptr);
    EXPECT_STREQ(l.at(0)->capabilities, c.listed);
    EXPECT_EQ(caps_calls, 1);
  }

  // A function that returns NULL, and a listing without capabilities.
  caps_text = nullptr;
  // The temporary Listing lives until the comparison is done, so its record can be read here.
  EXPECT_EQ(Listing(TRUE).at(0)->capabilities, nullptr);
  caps_text = "<a/>";
  caps_calls = 0;
  EXPECT_EQ(Listing(FALSE).at(0)->capabilities, nullptr);
  EXPECT_EQ(caps_calls, 0);

  kiv_services_unregister_service("caps.conf");
  expect_no_logs();
}

TEST_F(ListingTest, AnotherProcesssServiceHasNoCapabilities) {
  caps_text = "<mine/>";
  kiv_services_register_service("urn:l:mine", "n", "o", scripted_caps, 1, 0, "mine.conf");
  // Written straight to disk, so the file is there but this process has no function for its
  // namespace.
  write_file("theirs.conf", registration("urn:l:theirs", "http://n", "http://o", "2", "1"));
  Listing l(TRUE);
  ASSERT_EQ(l.size(), 2u);
  ASSERT_NE(l.find("urn:l:theirs"), nullptr);
  EXPECT_EQ(l.find("urn:l:theirs")->capabilities, nullptr);
  EXPECT_STREQ(l.find("urn:l:theirs")->onvif_xaddr, "http://o");
  EXPECT_STREQ(l.find("urn:l:mine")->capabilities, "<mine/>");
  // One call for two records: the function is run for its own namespace only.
  EXPECT_EQ(caps_calls, 1);
  kiv_services_unregister_service("mine.conf");
  expect_no_logs();
}
