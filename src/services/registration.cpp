// SPDX-License-Identifier: LGPL-2.1-or-later
// Service init list and registration files: each service module hands in an
// init function, and each running service writes one key file naming its
// namespace, addresses and version into the run directory.
#include "kivutil.h"

#include <cstdio>
#include <glib.h>
#include <glib/gstdio.h>

#include "common/log.h"
#include "common/paths.h"
#include "services/registry.h"

namespace kiv::services {

void format_path(char (&buf)[path_size], const char *name) {
  std::string dir = fixed_path(run_dir);
  g_snprintf(buf, sizeof buf, "%s%s", dir.c_str(), name);
}

} // namespace kiv::services

namespace {

constexpr const char *group = "SERVICE";

// Created by the first registration, released by kiv_services_call_init.
GArray *init_list = nullptr;

} // namespace

extern "C" {

KIV_EXPORT void kiv_services_register_init(kiv_services_init_func init) noexcept {
  KIV_RETURN_IF_FAIL(init != NULL);
  if (init_list == nullptr)
    init_list = g_array_new(FALSE, FALSE, sizeof(kiv_services_init_func));
  g_array_append_val(init_list, init);
}

KIV_EXPORT void kiv_services_call_init(void) noexcept {
  if (init_list == nullptr)
    return;
  // The length is read on every round: an init function may register more.
  for (guint i = 0; i < init_list->len; ++i)
    g_array_index(init_list, kiv_services_init_func, i)();
  g_array_free(init_list, TRUE);
  init_list = nullptr;
}

KIV_EXPORT void kiv_services_register_service(const gchar *service_namespace, const gchar *nelor_xaddr,
                                              const gchar *onvif_xaddr, kiv_capabilities_func get_capabilities,
                                              gint ver_major, gint ver_minor, const gchar *file_name) noexcept {
  if (service_namespace == nullptr || nelor_xaddr == nullptr || onvif_xaddr == nullptr || file_name == nullptr)
    return;

  g_autoptr(GKeyFile) key_file = g_key_file_new();
  g_key_file_set_string(key_file, group, "NAMESPACE", service_namespace);
  g_key_file_set_string(key_file, group, "NELOR_XADDR", nelor_xaddr);
  g_key_file_set_string(key_file, group, "ONVIF_XADDR", onvif_xaddr);
  g_key_file_set_integer(key_file, group, "VER_MAJOR", ver_major);
  g_key_file_set_integer(key_file, group, "VER_MINOR", ver_minor);

  // Recorded before anything is written: the function stays known even if
  // the file cannot be written.
  if (get_capabilities != nullptr)
    kiv::services::record_capabilities(service_namespace, get_capabilities);

  g_autoptr(GError) error = nullptr;
  gsize length = 0;
  g_autofree gchar *text = g_key_file_to_data(key_file, &length, &error);
  if (text == nullptr) {
    KIV_WARNING("%skiv_services_register_service: keyfile_err -- %s", error->message);
    return;
  }

  std::string dir = kiv::fixed_path(kiv::services::run_dir);
  int rc = g_mkdir_with_parents(dir.c_str(), 0777);
  if (rc < 0) {
    KIV_WARNING("%skiv_services_register_service: mkdir failed -- %d", rc);
    return;
  }

  char path[kiv::services::path_size];
  kiv::services::format_path(path, file_name);
  if (!g_file_set_contents(path, text, static_cast<gssize>(length), &error))
    KIV_WARNING("%skiv_services_register_service: file_err -- %s", error->message);
}

KIV_EXPORT void kiv_services_unregister_service(const gchar *file_name) noexcept {
  if (file_name == nullptr)
    return;

  char path[kiv::services::path_size];
  kiv::services::format_path(path, file_name);

  g_autoptr(GKeyFile) key_file = g_key_file_new();
  if (g_key_file_load_from_file(key_file, path, G_KEY_FILE_NONE, nullptr)) {
    g_autofree gchar *service_namespace = g_key_file_get_string(key_file, group, "NAMESPACE", nullptr);
    if (service_namespace != nullptr)
      kiv::services::forget_capabilities(service_namespace);
  }

  if (remove(path) != 0)
    KIV_WARNING("%skiv_services_unregister_service: failed to remove -- %s", path);
}

} // extern "C"
