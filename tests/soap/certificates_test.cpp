// SPDX-License-Identifier: LGPL-2.1-or-later
#include <certset_control.h>
#include <fstream>
#include <string>
#include <vector>

#include "soap_fixture.h"

namespace {

using ids = std::vector<std::string>;

// Checks how the three id lists of a certificate set are replaced from a SOAP record and read
// back, using a store file in a temporary directory. The fixture writes this text before each
// test, so the set https starts with srv1, ca2 and tr1. Results are judged in two ways: through
// the library, and by comparing the file's bytes with this text. One table of refused requests
// drives two tests, first through the call that opens and writes the store itself, then through
// the variant that works in a store the test has opened.
const char store_text[] = R"([Certificate srv1]
Kinds=cert;

[Certificate srv2]
Kinds=cert;

[Certificate ca1]
Kinds=ca;

[Certificate ca2]
Kinds=ca;

[Certificate tr1]
Kinds=trusted;

[Set https]
Owner=web
Usage=server
Flags=0
Certificates=srv1;
CA=ca2;
Trusted=tr1;

)"
                          // An id with a C1 control character (U+0085) in it.
                          "[Certificate ca\xc2\x85x]\nKinds=ca;\n";

using kivtest::read_file;

// Declared early because the fixture's request() takes a Refusal, while the struct itself is
// defined next to its table.
struct Refusal;

class CertificateTest : public SoapTest {
protected:
  void SetUp() override {
    SoapTest::SetUp();
    store = root.path() + "/store.conf";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the library is given the path.
    std::ofstream(store) << store_text;
    certset_set_store_path(store.c_str());
  }
  void TearDown() override {
    // Read before the reset, so the count still reflects the calls made by the test itself.
    EXPECT_EQ(certset_open_count(), 0) << "cert_set_init without cert_set_destroy";
    certset_reset();
    certset_set_store_path(nullptr);
    SoapTest::TearDown();
  }

  // A list of ids in the context.
  xsoap_string_list *list(const ids &v) {
    auto *l = soap_new_xsoap_string_list(soap);
    l->count = static_cast<int>(v.size());
    // The extra slot keeps the allocation above zero bytes for an empty list. It is never filled
    // in, so count is the only bound of the array.
    l->items = static_cast<char **>(soap_malloc(soap, (v.size() + 1) * sizeof(char *)));
    for (size_t i = 0; i < v.size(); ++i)
      l->items[i] = soap_strdup(soap, v[i].c_str());
    return l;
  }

  // The set's lists as the store now holds them, read through the library.
  std::vector<ids> stored(const char *set_id, int expect_rc = 0) {
    xsoap_certificate_set *rec = nullptr;
    // The record is examined whatever the return code, since a failed read is expected to hand out
    // lists as well.
    EXPECT_EQ(xsoap_certificate_to_xml(&rec, soap, set_id), expect_rc);
    std::vector<ids> out;
    // Without a record the result has no lists at all, which differs from three empty ones and so
    // fails the caller's comparison.
    if (rec == nullptr)
      return out;
    // The order is certificates, CA, trusted: the initial https set reads as {srv1}, {ca2}, {tr1}.
    for (xsoap_string_list *l : {rec->certificates, rec->ca_certificates, rec->trusted_certificates}) {
      ids v;
      EXPECT_NE(l, nullptr);
      if (l != nullptr) {
        // An empty list must have null items, not a pointer to a zero-length array.
        if (l->count == 0) {
          EXPECT_EQ(l->items, nullptr);
        }
        for (int i = 0; i < l->count; ++i)
          v.emplace_back(l->items[i]);
      }
      out.push_back(v);
    }
    return out;
  }

  // The request of a refusal; its malformed list counts one id but has no items.
  xsoap_certificate_set request(const Refusal &r);

  kivtest::TempRoot root;
  std::string store;
};

// A null list clears its part of the set just as an empty one does: srv1, ca2 and tr1 become
// nothing, ca1 and nothing.
TEST_F(CertificateTest, ReplacesListsOfExistingSetAndWritesIt) {
  xsoap_certificate_set rec;
  rec.certificates = list({});
  rec.ca_certificates = list({"ca1"});
  rec.trusted_certificates = nullptr;
  int error = -1;
  EXPECT_EQ(xsoap_certificate_from_xml(&rec, "https", "web", "server", 0, &error), 0);
  // The code is 4 although the call succeeded, so success has to be read from the return value and
  // not from error.
  EXPECT_EQ(error, 4);
  kivtest::expect_no_logs();
  EXPECT_EQ(stored("https"), (std::vector<ids>{{}, {"ca1"}, {}}));
  EXPECT_NE(read_file(store), store_text);
}

TEST_F(CertificateTest, KeepsRequestOrderWithinLists) {
  xsoap_certificate_set rec;
  // Both lists reverse the order in which the store declares the ids, so any sorting by the
  // library would show.
  rec.certificates = list({"srv2", "srv1"});
  rec.ca_certificates = list({"ca2", "ca1"});
  rec.trusted_certificates = list({"tr1"});
  int error = -1;
  EXPECT_EQ(xsoap_certificate_from_xml(&rec, "https", nullptr, nullptr, 0, &error), 0);
  EXPECT_EQ(stored("https"), (std::vector<ids>{{"srv2", "srv1"}, {"ca2", "ca1"}, {"tr1"}}));
}

// One refused request for the set https. The three id lists correspond to the indexes 0, 1 and 2
// used by malformed, whose default of -1 lets ordinary rows leave it out.
struct Refusal {
  const char *name;
  ids certs, cas, trusted;
  const char *fail_call; // injected failure, or nullptr
  int store_code;        // code that the failing write stores
  int error;             // error code seen by the caller
  const char *log;       // WARNING line, or nullptr
  int malformed = -1;    // list (0, 1, 2) given a count of 1 and no items
};

// A known id of the wrong kind gives 3 and a warning, an unknown id gives 2 and no log. In the row
// where both occur, nosuch is met first as a certificate, so the result is 2 and srv1 is never
// reported as a wrong CA. A failing write passes on its own code, such as 7, and falls back to 4
// when it has none.
const Refusal refusals[] = {
    {"trusted id known only as CA", {"srv1"}, {}, {"ca1"}, nullptr, 0, 3, "Certificate id 'ca1' is not a trusted certificate"},
    {"certificate id known only as trusted",
     {"tr1"},
     {},
     {},
     nullptr,
     0,
     3,
     "Certificate id 'tr1' is not a client/server certificate"},
    {"CA id known only as certificate", {}, {"srv2"}, {}, nullptr, 0, 3, "Certificate id 'srv2' is not a CA certificate"},
    {"control character in the logged id",
     {"ca\xc2\x85x"},
     {},
     {},
     nullptr,
     0,
     3,
     "Certificate id 'ca\\xc2\\x85x' is not a client/server certificate"},
    {"unknown id", {"srv1"}, {"nosuch"}, {}, nullptr, 0, 2, nullptr},
    {"first bad id ends the check", {"nosuch"}, {"srv1"}, {}, nullptr, 0, 2, nullptr},
    {"store cannot be opened", {"srv1"}, {}, {}, "cert_set_init", 0, -1, nullptr},
    {"CA insertion fails", {"srv1"}, {"ca1"}, {}, "cert_set_insert_ca", 0, 4, nullptr},
    {"write fails with a code", {"srv1"}, {}, {}, "cert_set_write", 7, 7, nullptr},
    {"write fails without a code", {"srv1"}, {}, {}, "cert_set_write", 0, 4, nullptr},
    {"certificates counted but no items", {}, {"ca1"}, {}, nullptr, 0, 4, nullptr, 0},
    {"CA ids counted but no items", {"srv1"}, {}, {}, nullptr, 0, 4, nullptr, 1},
    {"trusted ids counted but no items", {"srv1"}, {"ca1"}, {}, nullptr, 0, 4, nullptr, 2},
};

xsoap_certificate_set CertificateTest::request(const Refusal &r) {
  xsoap_certificate_set rec;
  rec.certificates = list(r.certs);
  rec.ca_certificates = list(r.cas);
  rec.trusted_certificates = list(r.trusted);
  // The array holds the same pointers as the record, so changing a list through it also changes
  // the request that is returned.
  xsoap_string_list *lists[] = {rec.certificates, rec.ca_certificates, rec.trusted_certificates};
  if (r.malformed >= 0) {
    lists[r.malformed]->count = 1;
    lists[r.malformed]->items = nullptr;
  }
  return rec;
}

TEST_F(CertificateTest, RefusedRequestsLeaveTheStoreUnchanged) {
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    xsoap_certificate_set rec = request(r);
    // Armed only after the request is built, so the failure hits the call under test.
    if (r.fail_call != nullptr)
      certset_fail_next(r.fail_call, r.store_code);
    int error = -1;
    EXPECT_EQ(xsoap_certificate_from_xml(&rec, "https", "web", "server", 0, &error), 1);
    EXPECT_EQ(error, r.error);
    if (r.log != nullptr)
      kivtest::expect_logs({{G_LOG_LEVEL_WARNING, r.log}});
    else
      kivtest::expect_no_logs();
    // Also covers the row where the CA insertion fails after the certificates were accepted:
    // nothing of it may reach the file.
    EXPECT_EQ(read_file(store), store_text);
    certset_reset();
  }
}

// A request refused while its ids are checked touches the set not even in
// memory: seen inside the open store, before anything is discarded.
TEST_F(CertificateTest, RefusedIdsLeaveTheOpenSetUntouched) {
  // Joins each list into one string, so the initial set gives "srv1,", "ca2," and "tr1,". It looks
  // the set up in the open store and so must run between cert_set_init and cert_set_destroy.
  auto contents = [] {
    cert_set *set = cert_set_lookup("https");
    std::vector<std::string> out;
    for (GStrv (*get)(cert_set *) : {cert_set_get_cert, cert_set_get_ca, cert_set_get_trusted}) {
      // The getters return a vector that the caller must free, which g_auto does on every pass. A
      // set that is not found counts as three empty strings.
      g_auto(GStrv) v = set != nullptr ? get(set) : nullptr;
      std::string joined;
      for (gchar **p = v; p != nullptr && *p != nullptr; ++p)
        joined += std::string(*p) + ",";
      out.push_back(joined);
    }
    return out;
  };
  for (const Refusal &r : refusals) {
    if (r.fail_call != nullptr)
      continue; // the failures of the store itself are covered above
    SCOPED_TRACE(r.name);
    xsoap_certificate_set rec = request(r);
    ASSERT_EQ(cert_set_init(1), 0);
    const std::vector<std::string> before = contents();
    int error = -1;
    EXPECT_EQ(xsoap_certificate_from_xml_unsafe(&rec, "https", nullptr, nullptr, 0, &error), 1);
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(contents(), before);
    // Closes the store without a write, so the next row loads the same contents again.
    cert_set_destroy();
    if (r.log != nullptr)
      kivtest::expect_logs({{G_LOG_LEVEL_WARNING, r.log}});
    else
      kivtest::expect_no_logs();
  }
}

// The certificates are inserted before the CA ids, so the injected failure strikes when srv2 has
// already replaced srv1. The old lists must then be put back in memory.
TEST_F(CertificateTest, FailedInsertionRestoresTheSetInTheOpenStore) {
  xsoap_certificate_set rec;
  rec.certificates = list({"srv2"});
  rec.ca_certificates = list({"ca1"});
  rec.trusted_certificates = list({});
  ASSERT_EQ(cert_set_init(1), 0);
  certset_fail_next("cert_set_insert_ca", 0);
  int error = -1;
  EXPECT_EQ(xsoap_certificate_from_xml_unsafe(&rec, "https", nullptr, nullptr, 0, &error), 1);
  cert_set *set = cert_set_lookup("https");
  ASSERT_NE(set, nullptr);
  g_auto(GStrv) certs = cert_set_get_cert(set);
  g_auto(GStrv) cas = cert_set_get_ca(set);
  // Both vectors are indexed below, so a null one has to end the test here.
  ASSERT_NE(certs, nullptr);
  ASSERT_NE(cas, nullptr);
  EXPECT_STREQ(certs[0], "srv1"); // the insertion of srv2 was undone
  EXPECT_EQ(certs[1], nullptr);
  EXPECT_STREQ(cas[0], "ca2");
  cert_set_destroy();
  EXPECT_EQ(read_file(store), store_text);
}

// Creating the set is not undone by a refusal: the failed request leaves rtsps in the file with
// three empty lists, and a later valid request fills that same set.
TEST_F(CertificateTest, NewSetIsCreatedBeforeTheIdsAreCheckedAndStays) {
  xsoap_certificate_set rec;
  rec.certificates = list({"nosuch"});
  rec.ca_certificates = nullptr;
  rec.trusted_certificates = nullptr;
  int error = -1;
  EXPECT_EQ(xsoap_certificate_from_xml(&rec, "rtsps", "rtsp", "server", 2, &error), 1);
  EXPECT_EQ(error, 2);
  // The default expected code of 0 shows that the set exists, unlike an unknown one, which gives
  // 1.
  EXPECT_EQ(stored("rtsps"), (std::vector<ids>{{}, {}, {}}));
  EXPECT_EQ(stored("https"), (std::vector<ids>{{"srv1"}, {"ca2"}, {"tr1"}}));

  rec.certificates = list({"srv2"});
  EXPECT_EQ(xsoap_certificate_from_xml(&rec, "rtsps", "rtsp", "server", 2, &error), 0);
  EXPECT_EQ(stored("rtsps"), (std::vector<ids>{{"srv2"}, {}, {}}));
}

TEST_F(CertificateTest, NewSetThatCannotBeCreatedIsRefused) {
  xsoap_certificate_set rec;
  rec.certificates = list({"srv2"});
  rec.ca_certificates = list({"ca1"});
  rec.trusted_certificates = nullptr;
  certset_fail_next("cert_set_init_set", 0);
  int error = -1;
  EXPECT_EQ(xsoap_certificate_from_xml(&rec, "rtsps", "rtsp", "server", 2, &error), 1);
  EXPECT_EQ(error, 4);
  kivtest::expect_no_logs();
  EXPECT_EQ(read_file(store), store_text);
  // The read fails because no set was created, yet it still yields three lists.
  EXPECT_EQ(stored("rtsps", 1), (std::vector<ids>{{}, {}, {}}));
}

TEST_F(CertificateTest, ToXmlFailuresStillHandOutEmptyLists) {
  EXPECT_EQ(stored("nosuch", 1), (std::vector<ids>{{}, {}, {}}));
  // Strikes when the next read opens the store, so even the existing set https comes back with
  // empty lists.
  certset_fail_next("cert_set_init", 0);
  EXPECT_EQ(stored("https", 1), (std::vector<ids>{{}, {}, {}}));
  kivtest::expect_no_logs();
}

TEST_F(CertificateTest, NullArgumentsAreRefused) {
  int error = -1;
  EXPECT_EQ(xsoap_certificate_from_xml(nullptr, "https", nullptr, nullptr, 0, &error), 1);
  EXPECT_EQ(xsoap_certificate_to_xml(nullptr, soap, "https"), 1);
  // The messages of both calls are checked together, in call order.
  kivtest::expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_certificate_from_xml: assertion 'record != NULL' failed"},
                        {G_LOG_LEVEL_CRITICAL, "xsoap_certificate_to_xml: assertion 'record != NULL' failed"}});
  // The null record is refused before the out-parameter is touched.
  EXPECT_EQ(error, -1);
  EXPECT_EQ(read_file(store), store_text);
}

} // namespace
