// SPDX-License-Identifier: LGPL-2.1-or-later
// Service address paths, absolute URLs and namespace prefix lookups.
#include "kivutil.h"

#include <cstring>
#include <stdsoap2.h>

#include "common/log.h"

namespace {

constexpr const char device_path[] = "/onvif/device_service";
constexpr const char services_path[] = "/onvif/services";
constexpr const char xmlns_colon[] = "xmlns:";
// sizeof counts the terminating NUL, so 7 - 1 leaves the 6 characters of "xmlns:".
constexpr size_t xmlns_colon_len = sizeof xmlns_colon - 1;

// The prefix of a "xmlns:PREFIX" declaration of ns, or NULL.
const char *declared_prefix(const char *name, const char *value, const char *ns) {
  if (name == nullptr || value == nullptr)
    return nullptr;
  // The colon is part of the comparison, so a default declaration, plain xmlns="...", never
  // matches: it has no prefix to return.
  if (strncmp(name, xmlns_colon, xmlns_colon_len) != 0 || strcmp(value, ns) != 0)
    return nullptr;
  // Points into the attribute's own name, so "xmlns:tt" gives "tt" without a copy. The lookups
  // below pass it on: callers must not free it or keep it longer than the attribute.
  return name + xmlns_colon_len;
}

} // namespace

extern "C" {

// The path functions return static strings that must not be freed.
KIV_EXPORT const gchar *kiv_util_device_xaddr_path(void) noexcept { return device_path; }
// Analytics, events, imaging, media and PTZ share one path; only the device service has its own.
KIV_EXPORT const gchar *kiv_util_analytics_xaddr_path(void) noexcept { return services_path; }
KIV_EXPORT const gchar *kiv_util_event_xaddr_path(void) noexcept { return services_path; }
KIV_EXPORT const gchar *kiv_util_imaging_xaddr_path(void) noexcept { return services_path; }
KIV_EXPORT const gchar *kiv_util_media_xaddr_path(void) noexcept { return services_path; }
KIV_EXPORT const gchar *kiv_util_ptz_xaddr_path(void) noexcept { return services_path; }

// Without a context the address part is empty and the result is the path alone; with neither, it
// is "" rather than NULL. Free it with g_free().
KIV_EXPORT gchar *kiv_util_build_http_url(struct soap *soap, const gchar *path) noexcept {
  GString *url = g_string_new(soap != nullptr ? kiv_get_wsscheme_addr_userdata(soap) : nullptr);
  if (path != nullptr)
    g_string_append(url, path);
  return g_string_free(url, FALSE);
}

KIV_EXPORT const gchar *kiv_util_lookup_ns_prefix(struct soap *soap, const gchar *namespace_) noexcept {
  // The check is written out because the logged condition says "namespace", a C++ keyword the
  // parameter cannot be named after.
  if (namespace_ == nullptr) {
    g_return_if_fail_warning(nullptr, __func__, "namespace != NULL");
    return nullptr;
  }
  if (soap == nullptr) {
    g_return_if_fail_warning(nullptr, __func__, "soap != NULL");
    return nullptr;
  }
  // Only the context's current attribute list is searched, with no step to enclosing elements; the
  // first match wins.
  for (struct soap_attribute *att = soap->attributes; att != nullptr; att = att->next) {
    if (const char *prefix = declared_prefix(att->name, att->value, namespace_))
      return prefix;
  }
  return nullptr;
}

KIV_EXPORT const gchar *kiv_util_lookup_ns_prefix_dom(struct soap_dom_element *dom, const gchar *namespace_) noexcept {
  if (dom == nullptr) {
    g_return_if_fail_warning(nullptr, __func__, "dom != NULL");
    return nullptr;
  }
  if (namespace_ == nullptr) {
    g_return_if_fail_warning(nullptr, __func__, "namespace != NULL");
    return nullptr;
  }
  // Starts at dom itself and climbs through the parents, so the innermost declaration of the
  // namespace is found first.
  for (struct soap_dom_element *elt = dom; elt != nullptr; elt = elt->prnt) {
    for (struct soap_dom_attribute *att = elt->atts; att != nullptr; att = soap_dom_next_attribute(att)) {
      if (const char *prefix = declared_prefix(att->name, att->text, namespace_))
        return prefix;
    }
  }
  return nullptr;
}

} // extern "C"
