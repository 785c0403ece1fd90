// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/config_keys.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace kivd::config_keys {
namespace {

// Letters changed, added, taken away or swapped with their neighbour to make
// a into b (the optimal string alignment distance).
size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++)
    d[i][0] = i;
  std::iota(d[0].begin(), d[0].end(), size_t{0});
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string range_of(const key &k) {
  switch (k.type) {
  case type::integer: return std::to_string(k.min) + " to " + std::to_string(k.max);
  case type::boolean: return "true or false";
  case type::text: return "text";
  case type::path: return "an absolute path";
  }
  return {};
}

std::string default_of(const key &k) {
  switch (k.type) {
  case type::integer: return std::to_string(k.value);
  case type::boolean: return k.value != 0 ? "true" : "false";
  case type::text:
  case type::path: return std::string(k.text);
  }
  return {};
}

} // namespace

std::string_view nearest(std::string_view name, std::span<const std::string_view> known) {
  std::string_view best;
  size_t best_distance = 0;
  for (std::string_view k : known) {
    size_t d = distance(name, k);
    if (best.empty() || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  // A third of the letters at most, and never all of a short name.
  return !best.empty() && best_distance <= std::max<size_t>(1, std::min(name.size(), best.size()) / 3)
             ? best
             : std::string_view();
}

std::string describe() {
  std::string out = "# kiv-onvif-daemon's configuration file: every key, its range and its default.\n"
                    "# The file must be readable by its owner only (it holds passwords).\n\n[daemon]\n";
  for (const key &k : daemon_keys) {
    out += "\n# " + std::string(k.description) + "\n# " + range_of(k) + "; default " + default_of(k);
    if (!k.default_note.empty())
      out += " (" + std::string(k.default_note) + ")";
    out += "\n#" + std::string(k.name) + "=" + default_of(k) + "\n";
  }
  out += "\n[users]\n"
         "# name=password: the users of a device whose state directory holds none yet; with none here, the first\n"
         "# start makes the administrator admin, its password kept in initial-password of the state directory\n"
         "\n[levels]\n"
         "# name=Administrator, Operator or User: the level of a user of [users] (default User)\n"
         "\n# The device's fixed limits (no key changes them):\n";
  for (const key &k : fixed_limits)
    out += "#   " + std::string(k.name) + " = " + default_of(k) + ": " + std::string(k.description) + "\n";
  return out;
}

} // namespace kivd::config_keys
