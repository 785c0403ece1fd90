// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's video sources: the camera's image sources.
#include <glib.h>

#include <cmath>

#include "context.h"
#include "kivutil.h"
#include "media.h"
#include "onvifdH.h"
#include "server.h"

namespace {

// The camera's image sources: their number, and per source n (from 0) its
// resolution ("WIDTHxHEIGHT") and frame rate. Source n is video source "n".
constexpr const char param_source_count[] = "root.ImageSource.NbrOfSources";
constexpr const char param_resolution[] = "root.ImageSource.I%u.Resolution";
constexpr const char param_framerate[] = "root.ImageSource.I%u.Framerate";
// More image sources than any camera has: a count above it is refused
// rather than allocated.
constexpr guint64 max_sources = 64;

// The value of name in an a{ss} reply of the parameter service, or nullptr
// when the camera has no such parameter.
const gchar *lookup(GVariant *values, const char *name) {
  const gchar *value = nullptr;
  if (!g_variant_lookup(values, name, "&s", &value) || g_strcmp0(value, "Param Not Available") == 0)
    return nullptr;
  return value;
}

// A decimal number in [1, 65535], the whole text.
bool parse_dimension(const gchar *text, int *out) {
  guint64 n = 0;
  if (!g_ascii_string_to_unsigned(text, 10, 1, 65535, &n, nullptr))
    return false;
  *out = static_cast<int>(n);
  return true;
}

// "WIDTHxHEIGHT".
bool parse_resolution(const gchar *text, tt__VideoResolution *out) {
  g_auto(GStrv) parts = g_strsplit(text, "x", -1);
  return g_strv_length(parts) == 2 && parse_dimension(parts[0], &out->Width) && parse_dimension(parts[1], &out->Height);
}

// A positive, finite number of frames per second, the whole text.
bool parse_framerate(const gchar *text, float *out) {
  gchar *end = nullptr;
  double rate = g_ascii_strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(rate) || rate <= 0 || rate > 1e6)
    return false;
  *out = static_cast<float>(rate);
  return true;
}

int sources_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The video sources cannot be read");
  return SOAP_FAULT;
}

} // namespace

int __trt__GetVideoSources(struct soap *soap, struct _trt__GetVideoSources *,
                           struct _trt__GetVideoSourcesResponse *response) {
  if (int rc = server::begin_operation(soap, media::service_name); rc != SOAP_OK)
    return rc;
  g_autofree gchar *count_text = kiv_util_get_parameter(param_source_count);
  guint64 count = 0;
  if (count_text == nullptr || !g_ascii_string_to_unsigned(count_text, 10, 0, max_sources, &count, nullptr))
    return sources_unreadable(soap);
  if (count == 0)
    return SOAP_OK;
  // One round trip to the parameter service for every source's values.
  g_autoptr(GPtrArray) names = g_ptr_array_new_with_free_func(g_free);
  for (guint i = 0; i < count; i++) {
    g_ptr_array_add(names, g_strdup_printf(param_resolution, i));
    g_ptr_array_add(names, g_strdup_printf(param_framerate, i));
  }
  g_ptr_array_add(names, nullptr);
  g_autoptr(GVariant) values = kiv_util_get_parameters(reinterpret_cast<const gchar *const *>(names->pdata));
  if (values == nullptr || !g_variant_is_of_type(values, G_VARIANT_TYPE("a{ss}")))
    return sources_unreadable(soap);
  auto *sources = static_cast<tt__VideoSource *>(xsoap_malloc0(soap, sizeof(tt__VideoSource) * count));
  auto *resolutions = static_cast<tt__VideoResolution *>(xsoap_malloc0(soap, sizeof(tt__VideoResolution) * count));
  if (sources == nullptr || resolutions == nullptr)
    return soap->error = SOAP_EOM;
  for (guint i = 0; i < count; i++) {
    const gchar *resolution = lookup(values, static_cast<const char *>(names->pdata[2 * i]));
    const gchar *framerate = lookup(values, static_cast<const char *>(names->pdata[2 * i + 1]));
    // A source the camera counts but cannot describe is a fault, not a
    // source of size zero.
    if (resolution == nullptr || framerate == nullptr || !parse_resolution(resolution, &resolutions[i]) ||
        !parse_framerate(framerate, &sources[i].Framerate))
      return sources_unreadable(soap);
    g_autofree gchar *token = g_strdup_printf("%u", i);
    if ((sources[i].token = xsoap_strdup(soap, token)) == nullptr)
      return soap->error = SOAP_EOM;
    sources[i].Resolution = &resolutions[i];
  }
  response->__sizeVideoSources = static_cast<int>(count);
  response->VideoSources = sources;
  return SOAP_OK;
}
