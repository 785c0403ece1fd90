// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera/camera_params.h"

#include <arpa/inet.h>

#include <cmath>

#include "kivutil.h"
#include "camera/link.h"

namespace kivd::camera {

Values::Values(const std::vector<std::string> &names) : values_(model::read(names)) {}

const char *Values::get(const std::string &name) const {
  if (values_ == nullptr)
    return nullptr;
  auto it = values_->values.find(name);
  return it != values_->values.end() && it->second.has_value() ? it->second->c_str() : nullptr;
}

bool write(const std::string &name, const std::string &value) {
  link::Blocking blocking("SetParameter");
  if (kiv_util_set_parameter(name.c_str(), value.c_str()) != 0)
    return false;
  model::written(name, value);
  return true;
}

bool sync_parameters() {
  link::Blocking blocking("SyncParameters");
  return kiv_util_sync_parameters() == 0;
}

const char *Values::text(const std::string &name) const {
  const char *v = get(name);
  return v != nullptr ? v : "";
}

bool is_yes(const char *value) {
  return value != nullptr && (g_ascii_strcasecmp(value, "yes") == 0 || g_ascii_strcasecmp(value, "true") == 0 ||
                              g_ascii_strcasecmp(value, "on") == 0 || g_strcmp0(value, "1") == 0);
}

// On failure *out is left as it was. The bounds must fit an int, because the result is narrowed
// after the range check.
bool parse_int(const char *text, long min, long max, int *out) {
  gint64 n = 0;
  if (text == nullptr || !g_ascii_string_to_signed(text, 10, min, max, &n, nullptr))
    return false;
  *out = static_cast<int>(n);
  return true;
}

bool parse_resolution(const char *text, int *width, int *height) {
  if (text == nullptr)
    return false;
  g_auto(GStrv) parts = g_strsplit(text, "x", -1);
  // "1920x1080x2" fails on its three parts. "1920x0" fails on the height after *width was already
  // set to 1920, so callers must not use the outputs on false.
  return g_strv_length(parts) == 2 && parse_int(parts[0], 1, 65535, width) && parse_int(parts[1], 1, 65535, height);
}

bool parse_framerate(const char *text, float *out) {
  if (text == nullptr)
    return false;
  gchar *end = nullptr;
  double rate = g_ascii_strtod(text, &end);
  // end == text catches empty or non-numeric text, and a character left over refuses "25fps".
  // strtod also accepts "inf" and "nan", hence the isfinite test.
  if (end == text || *end != '\0' || !std::isfinite(rate) || rate <= 0 || rate > 1e6)
    return false;
  *out = static_cast<float>(rate);
  return true;
}

std::optional<Address> parse_address(const char *text) {
  struct in_addr a4;
  struct in6_addr a6;
  if (text != nullptr && inet_pton(AF_INET, text, &a4) == 1)
    return Address{false, text};
  if (text != nullptr && inet_pton(AF_INET6, text, &a6) == 1)
    return Address{true, text};
  return std::nullopt;
}

int prefix_length(const char *mask) {
  struct in_addr a = {};
  if (mask == nullptr || inet_pton(AF_INET, mask, &a) != 1)
    return -1;
  guint32 m = ntohl(a.s_addr);
  int n = 0;
  while (n < 32 && (m & (0x80000000u >> n)) != 0)
    n++;
  // The bits after the prefix must all be clear.
  return (n == 32 || (m << n) == 0) ? n : -1;
}

std::vector<std::string> words(const char *list) {
  std::vector<std::string> out;
  if (list == nullptr)
    return out;
  g_auto(GStrv) parts = g_strsplit_set(list, " \t", -1);
  for (gchar **p = parts; *p != nullptr; p++)
    if (**p != '\0')
      out.emplace_back(*p);
  return out;
}

} // namespace kivd::camera
