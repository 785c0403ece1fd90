// SPDX-License-Identifier: LGPL-2.1-or-later
// Registration files and the service listing. Raw mode: the input is the
// content of a registration file. Round-trip mode: the input's fields are
// registered and must be listed back unchanged.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <glib/gstdio.h>
#include <string>
#include <unistd.h>

#include "common/holders.h"
#include "common/paths.h"
#include "fuzz.h"
#include "kivutil.h"

namespace {

std::string capabilities_text;

gchar *capabilities() { return g_strdup(capabilities_text.c_str()); }

// A temporary root for the fixed paths, made once and removed at exit.
const char *root() { return kivfuzz::temp_root("kivfuzz-services-XXXXXX"); }

// What the listing makes of a capability text: without an XML declaration
// that starts in the first bytes.
std::string stripped(const std::string &text) {
  size_t decl = text.find("<?xml");
  if (decl == std::string::npos || decl + 5 > 7)
    return text;
  size_t end = text.find("?>");
  return end == std::string::npos ? text : text.substr(end + 2);
}

} // namespace

KIV_FUZZ_TARGET(input) {
  const std::string dir = std::string(root()) + "/var/run/kiv/services";
  const std::string file = dir + "/fuzz.conf";
  if (input.empty())
    return;
  bool raw = (input[0] & 1) != 0;
  std::string_view rest = input.substr(1);
  std::string ns, nelor, onvif;
  gint major = 0, minor = 0;
  bool with_function = false;
  if (raw) {
    g_mkdir_with_parents(dir.c_str(), 0700);
    KIV_FUZZ_CHECK(g_file_set_contents(file.c_str(), rest.data(), static_cast<gssize>(rest.size()), nullptr));
    capabilities_text = "<x/>";
  } else {
    ns = kivfuzz::take_field(rest);
    nelor = kivfuzz::take_field(rest);
    onvif = kivfuzz::take_field(rest);
    capabilities_text = kivfuzz::take_field(rest);
    memcpy(&major, rest.data(), std::min(rest.size(), sizeof major));
    if (rest.size() > sizeof major)
      memcpy(&minor, rest.data() + sizeof major, std::min(rest.size() - sizeof major, sizeof minor));
    // The capability table interns every namespace as a GLib quark, which
    // lives as long as the process: a short namespace keeps their number
    // bounded over a long run.
    with_function = ns.size() <= 1;
    kiv_services_register_service(ns.c_str(), nelor.c_str(), onvif.c_str(), with_function ? capabilities : nullptr,
                                  major, minor, "fuzz.conf");
    KIV_FUZZ_CHECK(kivfuzz::logs().warnings == 0);
  }

  kiv::service_list services;
  kiv_services_get_services(services.array(), TRUE);
  const kivfuzz::LogCounts &logs = kivfuzz::logs();
  KIV_FUZZ_CHECK(services.size() <= 1);
  // A file is either listed or skipped with one line.
  KIV_FUZZ_CHECK(logs.warnings == (services.size() == 1 ? 0 : 1));
  if (services.size() == 1) {
    auto *r = services[0];
    KIV_FUZZ_CHECK(r->service_namespace != nullptr && r->nelor_xaddr != nullptr && r->onvif_xaddr != nullptr);
    if (!raw) {
      // GLib's key file writes a leading form feed or vertical tab
      // unescaped and drops it when reading, as it does all leading blanks.
      auto kept = [](const std::string &sent, const char *got) {
        size_t lead = sent.find_first_not_of("\f\v");
        return sent.empty() || lead == 0 ? sent == got : true;
      };
      KIV_FUZZ_CHECK(kept(ns, r->service_namespace) && kept(nelor, r->nelor_xaddr) && kept(onvif, r->onvif_xaddr));
      KIV_FUZZ_CHECK(r->ver_major == major && r->ver_minor == minor);
      // The capability function is looked up by the namespace read back.
      if (!with_function)
        KIV_FUZZ_CHECK(r->capabilities == nullptr);
      else if (ns == r->service_namespace)
        KIV_FUZZ_CHECK(r->capabilities != nullptr && stripped(capabilities_text) == r->capabilities);
    }
  } else if (!raw) {
    // Only text that a key file cannot give back as UTF-8 is refused.
    bool utf8 = g_utf8_validate(ns.c_str(), -1, nullptr) && g_utf8_validate(nelor.c_str(), -1, nullptr) &&
                g_utf8_validate(onvif.c_str(), -1, nullptr);
    KIV_FUZZ_CHECK(!utf8);
  }
  services.clear();
  kiv_services_unregister_service("fuzz.conf");
  KIV_FUZZ_CHECK(logs.warnings <= 1 && logs.user == 0);
}
