// SPDX-License-Identifier: LGPL-2.1-or-later
// Every file the library reads, replaced by something that is no such file:
// empty, cut short, binary garbage, huge, unreadable, a directory. Each gives
// the documented failure (a log line, a skipped entry, a FALSE) and never a
// crash, a critical or a leak; good files beside it are still read.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <certset_control.h>
#include <wsconfig.h>

#include "common/soap_holders.h"
#include "kivtest.h"
#include "kivutil.h"
#include "onvifH.h"

namespace {

namespace fs = std::filesystem;

enum class Bad { Empty, Truncated, Garbage, Huge, Unreadable, Directory };

constexpr Bad all_bad[] = {Bad::Empty, Bad::Truncated, Bad::Garbage, Bad::Huge, Bad::Unreadable, Bad::Directory};

const char *name_of(Bad b) {
  switch (b) {
  case Bad::Empty: return "empty";
  case Bad::Truncated: return "truncated";
  case Bad::Garbage: return "binary garbage";
  case Bad::Huge: return "huge";
  case Bad::Unreadable: return "unreadable";
  case Bad::Directory: return "a directory";
  }
  return "?";
}

std::string garbage(size_t n) {
  std::mt19937 gen(20261222);
  std::string s(n, '\0');
  for (char &c : s)
    c = static_cast<char>(gen() & 0xff);
  return s;
}

void write_file(const std::string &path, const std::string &contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Puts the bad variant of a file whose good content is `good` at path. The
// test runs as root, to whom file modes deny nothing: a link to itself is
// what cannot be opened.
void make_bad(const std::string &path, Bad b, const std::string &good) {
  fs::create_directories(fs::path(path).parent_path());
  fs::remove_all(path);
  switch (b) {
  case Bad::Empty: write_file(path, ""); break;
  // Cut inside the last line, which is then no key file line.
  case Bad::Truncated: write_file(path, good.substr(0, good.size() - 6)); break;
  case Bad::Garbage: write_file(path, garbage(4096)); break;
  case Bad::Huge: write_file(path, good + garbage(4 << 20)); break;
  case Bad::Unreadable: fs::create_symlink(fs::path(path).filename(), path); break;
  case Bad::Directory: fs::create_directories(path); break;
  }
}

constexpr const char run_dir[] = "/var/run/kiv/services/";
const std::string registration =
    "[SERVICE]\nNAMESPACE=http://www.onvif.org/ver10/device/wsdl\nNELOR_XADDR=/nelor/device\n"
    "ONVIF_XADDR=/onvif/device_service\nVER_MAJOR=2\nVER_MINOR=60\n";

} // namespace

TEST(BadFiles, RegistrationFileIsSkippedWithOneLine) {
  for (Bad b : all_bad) {
    SCOPED_TRACE(name_of(b));
    kivtest::TempRoot root;
    root.write(std::string(run_dir) + "good.conf", registration);
    std::string bad = root.under(std::string(run_dir) + "bad.conf");
    make_bad(bad, b, registration);

    kiv::service_list services;
    kiv_services_get_services(services.array(), TRUE);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_STREQ(services[0]->onvif_xaddr, "/onvif/device_service");
    services.clear();

    std::vector<kivtest::LogRecord> logs = kivtest::take_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, G_LOG_LEVEL_WARNING);
    const std::string prefix = "kiv_services_get_service: err -- ";
    EXPECT_EQ(logs[0].message.substr(0, prefix.size()), prefix) << logs[0].message.substr(0, 200);
    if (b == Bad::Empty) {
      EXPECT_EQ(logs[0].message, "kiv_services_get_service: err -- no data size in " + bad);
    }
  }
}

TEST(BadFiles, UnregisteringABadFileRemovesIt) {
  for (Bad b : all_bad) {
    SCOPED_TRACE(name_of(b));
    kivtest::TempRoot root;
    std::string bad = root.under(std::string(run_dir) + "bad.conf");
    make_bad(bad, b, registration);
    kiv_services_unregister_service("bad.conf");
    if (b == Bad::Directory) {
      // remove() takes an empty directory as well.
      EXPECT_FALSE(fs::exists(bad));
      kivtest::expect_no_logs();
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(bad)));
      kivtest::expect_no_logs();
    }
  }
}

// A bad library configuration file reads as no file at all.
TEST(BadFiles, LibraryConfigurationReadsAsMissing) {
  const std::string media = "[WS.ONVIF.Media.VideoSource.0]\nToken=2\nSourceToken=0\n"
                            "[WS.ONVIF.Media.PTZ.0]\nToken=P1\nNodeToken=1\n";
  const std::string conf = "[Imaging]\nVirtualImageSourceSupport=true\nNumberOfVirtualImageSources=2\n";
  auto ask = [&](const kivtest::TempRoot &root) {
    WsConf *c = ws_conf_open(root.under("/media.conf").c_str(), nullptr);
    EXPECT_NE(c, nullptr);
    gboolean r = kiv_util_validate_source_and_ptz(c, "2", "P1");
    ws_conf_close(c);
    return r;
  };
  gboolean without;
  {
    kivtest::TempRoot root;
    root.write("/media.conf", media);
    without = ask(root);
  }
  std::vector<kivtest::LogRecord> missing_logs = kivtest::take_logs();
  ASSERT_EQ(missing_logs.size(), 1u);
  for (Bad b : all_bad) {
    SCOPED_TRACE(name_of(b));
    kivtest::TempRoot root;
    root.write("/media.conf", media);
    make_bad(root.under("/etc/sysconfig/libkivutil.conf"), b, conf);
    EXPECT_EQ(ask(root), without);
    if (b == Bad::Empty) {
      // An empty key file loads: the keys are missing, which is not logged.
      kivtest::expect_no_logs();
    } else {
      EXPECT_EQ(kivtest::take_logs(), missing_logs);
    }
  }
}

// A bad media configuration: the profile list fails, nothing is stored.
TEST(BadFiles, MediaConfigurationGivesNoProfileList) {
  const std::string media =
      "[WS.ONVIF.Media.Profile.0]\nToken=Profile_1\n[WS.ONVIF.Media.Profile.1]\nToken=Profile_2\n[Other]\n";
  for (Bad b : all_bad) {
    SCOPED_TRACE(name_of(b));
    kivtest::TempRoot root;
    make_bad(root.under("/etc/ws/onvif/media/media.conf"), b, media);
    gchar *names = reinterpret_cast<gchar *>(0x1);
    gboolean ok = kiv_util_get_onvif_media_profiles_names(&names, nullptr);
    if (b == Bad::Empty) {
      // An empty file is a configuration without profiles.
      EXPECT_TRUE(ok);
      EXPECT_STREQ(names, "");
      g_free(names);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(names, reinterpret_cast<gchar *>(0x1));
    }
    kivtest::expect_no_logs();
  }
}

// A value with a bad escape sequence: GLib reads part of it and sets the
// error; the file is skipped with that error and nothing else is logged,
// also when a later key is missing as well.
TEST(BadFiles, RegistrationValueWithABadEscapeIsSkipped) {
  kivtest::TempRoot root;
  root.write(std::string(run_dir) + "good.conf", registration);
  std::string bad = registration;
  bad.replace(bad.find("device/wsdl"), 0, "\\b");
  bad.erase(bad.find("NELOR_XADDR"), bad.find("ONVIF_XADDR") - bad.find("NELOR_XADDR"));
  root.write(std::string(run_dir) + "bad.conf", bad);
  kiv::service_list services;
  kiv_services_get_services(services.array(), FALSE);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_STREQ(services[0]->service_namespace, "http://www.onvif.org/ver10/device/wsdl");
  services.clear();
  kivtest::expect_logs({{G_LOG_LEVEL_WARNING, "kiv_services_get_service: err -- Key file contains key “NAMESPACE” "
                                              "which has a value that cannot be interpreted."}});
}

// A bad certificate store: a set cannot be read from it, and the answer is
// the failure with three empty lists, as for a set that does not exist.
TEST(BadFiles, CertificateStoreGivesNoSet) {
  const std::string store = "[Certificate srv1]\nKinds=cert;\n[Set web]\nOwner=httpd\nUsage=server\n"
                            "Certificates=srv1;\nFlags=0\n";
  auto certificates_of = [](const std::string &path, int *count) {
    certset_set_store_path(path.c_str());
    kiv::soap_unique soap(xsoap_new());
    struct xsoap_certificate_set *record = nullptr;
    int rc = xsoap_certificate_to_xml(&record, soap.get(), "web");
    *count = -1;
    if (record != nullptr && record->certificates != nullptr && record->ca_certificates != nullptr &&
        record->trusted_certificates != nullptr)
      *count = record->certificates->count + record->ca_certificates->count + record->trusted_certificates->count;
    soap.reset();
    certset_set_store_path(nullptr);
    return rc;
  };
  {
    // The good store gives the set.
    kivtest::TempRoot root;
    root.write("/etc/certset/store.conf", store);
    int count;
    EXPECT_EQ(certificates_of(root.under("/etc/certset/store.conf"), &count), 0);
    EXPECT_EQ(count, 1);
  }
  for (Bad b : all_bad) {
    SCOPED_TRACE(name_of(b));
    kivtest::TempRoot root;
    std::string path = root.under("/etc/certset/store.conf");
    make_bad(path, b, store);
    int count;
    EXPECT_EQ(certificates_of(path, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(certset_open_count(), 0);
    kivtest::expect_no_logs();
  }
}
