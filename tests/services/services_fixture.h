/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A temporary run directory for the registry and a listing that owns its
// records.
#pragma once

#include <algorithm>
#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/holders.h"
#include "kivtest.h"
#include "kivutil.h"

// The records of one kiv_services_get_services call, released with it.
class Listing {
public:
  explicit Listing(gboolean with_capabilities) { kiv_services_get_services(records_.array(), with_capabilities); }
  guint size() const { return records_.size(); }
  kiv_service_record *at(guint i) const { return records_[i]; }
  // The records ordered by namespace (the directory's order is arbitrary).
  std::vector<kiv_service_record *> sorted() const {
    std::vector<kiv_service_record *> v;
    for (guint i = 0; i < size(); ++i)
      v.push_back(at(i));
    std::sort(v.begin(), v.end(),
              [](auto *a, auto *b) { return g_strcmp0(a->service_namespace, b->service_namespace) < 0; });
    return v;
  }
  // The record of a namespace, or null.
  kiv_service_record *find(const char *service_namespace) const { return records_.find(service_namespace); }

private:
  kiv::service_list records_;
};

class ServicesTest : public testing::Test {
protected:
  // The run directory below the temporary root, ending in '/'.
  std::string dir() const { return root.under("/var/run/kiv/services/"); }
  std::string path(const std::string &name) const { return dir() + name; }
  // A file as another process would leave it.
  void write_file(const std::string &name, const std::string &contents) const {
    root.write("/var/run/kiv/services/" + name, contents);
  }
  std::string contents(const std::string &name) const {
    g_autofree gchar *text = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path(name).c_str(), &text, &len, nullptr))
      return "(missing)";
    return std::string(text, len);
  }
  bool exists(const std::string &name) const { return g_file_test(path(name).c_str(), G_FILE_TEST_EXISTS); }

  kivtest::TempRoot root;
};

// A registration file's text as the registry writes it.
inline std::string registration(const std::string &ns, const std::string &nelor, const std::string &onvif,
                                const std::string &major, const std::string &minor) {
  return "[SERVICE]\nNAMESPACE=" + ns + "\nNELOR_XADDR=" + nelor + "\nONVIF_XADDR=" + onvif + "\nVER_MAJOR=" + major +
         "\nVER_MINOR=" + minor + "\n";
}
