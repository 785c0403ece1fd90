// SPDX-License-Identifier: LGPL-2.1-or-later
#include "scopes.h"

#include <glib.h>

#include "camera.h"
#include "holders.h"
#include "kivutil.h"
#include "service.h"

namespace scopes {
namespace {

constexpr const char prefix[] = "onvif://www.onvif.org/";

// "category/value" with value percent-encoded; slashes are kept where the
// value is a path (location).
std::string scope(const char *category, const std::string &value, bool path) {
  g_autofree gchar *escaped = g_uri_escape_string(value.c_str(), path ? "/" : "", FALSE);
  return std::string(prefix) + category + "/" + escaped;
}

} // namespace

bool current(std::vector<std::string> &out) {
  std::optional<camera::Identity> id = camera::identity();
  if (!id.has_value())
    return false;
  out.clear();
  // The type scopes of every registered service.
  kiv::service_list registered;
  kiv_services_get_services(registered.array(), FALSE);
  for (const core::service *s : core::services())
    if (registered.find(s->ns) != nullptr)
      for (const char *type : s->type_scopes)
        out.push_back(std::string(prefix) + type);
  const struct {
    const char *category;
    const std::string &value;
    bool path;
  } named[] = {{"name", id->name, false}, {"hardware", id->hardware, false}, {"location", id->location, true}};
  for (const auto &n : named)
    if (!n.value.empty())
      out.push_back(scope(n.category, n.value, n.path));
  return true;
}

} // namespace scopes
