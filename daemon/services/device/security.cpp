// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's SetHashingAlgorithm: the HTTP Digest algorithms that
// the 401 challenges offer, in order of preference. They are kept in the
// state directory (one name per line, the first preferred) and read back at
// start, so that a restart offers what was last set.
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "core/atomic_file.h"
#include "core/mutex.h"
#include "services/device/device.h"
#include "security/http_digest.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

// Orders the writes of the file and their publication.
core::Mutex file_mutex;
std::string algorithms_file KIVD_GUARDED_BY(file_mutex);

// Parses white-space separated names (tt:StringList) into algorithms, in
// order, each once; false when a name is unknown or none is given.
bool parse_list(std::string_view text, std::vector<digest::algorithm> &out) {
  out.clear();
  constexpr std::string_view space = " \t\r\n";
  while (true) {
    size_t begin = text.find_first_not_of(space);
    if (begin == std::string_view::npos)
      break;
    text.remove_prefix(begin);
    std::string_view name = text.substr(0, text.find_first_of(space));
    text.remove_prefix(name.size());
    digest::algorithm a;
    if (!digest::parse_algorithm(name, a))
      return false;
    bool seen = false;
    for (digest::algorithm b : out)
      seen = seen || a == b;
    if (!seen)
      out.push_back(a);
  }
  return !out.empty();
}

std::string format_list(const std::vector<digest::algorithm> &list) {
  std::string text;
  for (digest::algorithm a : list)
    text.append(digest::to_string(a)).append("\n");
  return text;
}

// Keeps list in the state file and has the authenticator offer it; false
// (and nothing changed) when the file cannot be written.
bool store_algorithms(const std::vector<digest::algorithm> &list) {
  core::MutexLock lock(file_mutex);
  std::string error;
  if (!algorithms_file.empty() && !atomic_file::replace(algorithms_file, format_list(list), error)) {
    g_warning("hashing algorithms: %s", error.c_str());
    return false;
  }
  if (digest::Authenticator *a = digest::device_authenticator())
    a->set_algorithms(list);
  std::string names = format_list(list);
  g_strdelimit(names.data(), "\n", ' ');
  g_message("hashing algorithms: %s", g_strchomp(names.data()));
  return true;
}

} // namespace

namespace kivd::device {

std::string supported_hashing_algorithms() {
  return std::string(digest::to_string(digest::algorithm::md5)) + " " + digest::to_string(digest::algorithm::sha256);
}

bool start_hashing_algorithms(const std::string &state_dir, std::string &error) {
  core::MutexLock lock(file_mutex);
  algorithms_file = state_dir + "/hashing_algorithms";
  std::string text;
  bool missing = false;
  if (!atomic_file::read(algorithms_file, text, missing, error)) {
    if (!missing)
      return false;
    error.clear(); // never set: the default order
    return true;
  }
  std::vector<digest::algorithm> list;
  if (!parse_list(text, list)) {
    error = algorithms_file + ": not a list of hashing algorithms";
    return false;
  }
  if (digest::Authenticator *a = digest::device_authenticator())
    a->set_algorithms(list);
  return true;
}

bool reset_hashing_algorithms() { return store_algorithms(digest::Settings{}.algorithms); }

} // namespace kivd::device

int __tds__SetHashingAlgorithm(struct soap *soap, struct _tds__SetHashingAlgorithm *request,
                               struct _tds__SetHashingAlgorithmResponse *) {
  std::vector<digest::algorithm> list;
  if (request->Algorithm == nullptr || !parse_list(request->Algorithm, list)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, "The requested hashing algorithm(s) are invalid");
    return SOAP_FAULT;
  }
  if (!store_algorithms(list)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The hashing algorithms cannot be stored");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}
