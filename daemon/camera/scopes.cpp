// SPDX-License-Identifier: LGPL-2.1-or-later
#include "scopes.h"

#include <glib.h>

#include "camera_params.h"
#include "kivutil.h"
#include "modules.h"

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

bool media_served() {
  g_autoptr(GArray) services = g_array_new(FALSE, FALSE, sizeof(kiv_service_record *));
  kiv_services_get_services(services, FALSE);
  bool found = false;
  for (guint i = 0; i < services->len; i++) {
    kiv_service_record *r = g_array_index(services, kiv_service_record *, i);
    found = found || g_strcmp0(r->service_namespace, modules::media_ns) == 0;
    g_free(r->service_namespace);
    g_free(r->nelor_xaddr);
    g_free(r->onvif_xaddr);
    g_free(r->capabilities);
    g_free(r);
  }
  return found;
}

} // namespace

bool current(std::vector<std::string> &out) {
  camera::Values v({param_name, param_hardware, param_location});
  if (!v.ok())
    return false;
  out.clear();
  // A device that streams video is a network video transmitter.
  if (media_served()) {
    out.push_back(std::string(prefix) + "type/video_encoder");
    out.push_back(std::string(prefix) + "type/Network_Video_Transmitter");
  }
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
