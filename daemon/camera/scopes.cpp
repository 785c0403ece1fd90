// SPDX-License-Identifier: LGPL-2.1-or-later
#include "scopes.h"

#include <glib.h>

#include "camera_params.h"
#include "holders.h"
#include "kivutil.h"
#include "service.h"

namespace scopes {
namespace {

constexpr const char prefix[] = "onvif://www.onvif.org/";
// The camera's name, model and where it is mounted.
constexpr const char param_name[] = "root.Brand.ProdShortName";
constexpr const char param_hardware[] = "root.Brand.ProdNbr";
constexpr const char param_location[] = "root.Onvif.Location";

// "category/value" with value percent-encoded; slashes are kept where the
// value is a path (location).
std::string scope(const char *category, const char *value, bool path) {
  g_autofree gchar *escaped = g_uri_escape_string(value, path ? "/" : "", FALSE);
  return std::string(prefix) + category + "/" + escaped;
}

} // namespace

bool current(std::vector<std::string> &out) {
  camera::Values v({param_name, param_hardware, param_location});
  if (!v.ok())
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
    const char *category, *param;
    bool path;
  } named[] = {{"name", param_name, false}, {"hardware", param_hardware, false}, {"location", param_location, true}};
  for (const auto &n : named)
    if (const char *value = v.get(n.param); value != nullptr && *value != '\0')
      out.push_back(scope(n.category, value, n.path));
  return true;
}

} // namespace scopes
