// SPDX-License-Identifier: LGPL-2.1-or-later
// The reading side of the registry: one record per valid registration file,
// with the capability document of each service on request.
#include "kivutil.h"

#include <cstring>
#include <glib.h>
#include <stdsoap2.h>

#include "common/soap_holders.h"
#include "common/log.h"
#include "common/paths.h"
#include "services/registry.h"

namespace {

constexpr const char *group = "SERVICE";

// A record under construction: released with all it holds unless appended.
using record_ptr = kiv::service_record_unique;

void log_err(const GError *error) { KIV_WARNING("%skiv_services_get_service: err -- %s", error->message); }

// The capability text without a leading XML declaration: when "<?xml" lies
// within the first 7 bytes, everything after the first "?>".
gchar *strip_declaration(const gchar *text) {
  if (g_strstr_len(text, 7, "<?xml") != nullptr) {
    const gchar *end = strstr(text, "?>");
    if (end != nullptr)
      return g_strdup(end + 2);
  }
  return g_strdup(text);
}

// The record of one registration file's text, or null with the cause logged.
record_ptr read_record(GKeyFile *key_file, gboolean with_capabilities) {
  record_ptr record(g_new0(kiv_service_record, 1));
  g_autoptr(GError) error = nullptr;

  gchar **const strings[] = {&record->service_namespace, &record->nelor_xaddr, &record->onvif_xaddr};
  const char *const string_keys[] = {"NAMESPACE", "NELOR_XADDR", "ONVIF_XADDR"};
  for (size_t i = 0; i < G_N_ELEMENTS(strings); ++i) {
    // GLib hands back what it could read of a value with a bad escape
    // sequence and sets the error as well: the error decides.
    *strings[i] = g_key_file_get_string(key_file, group, string_keys[i], &error);
    if (error != nullptr) {
      log_err(error);
      return nullptr;
    }
  }

  if (with_capabilities) {
    g_autofree gchar *text = kiv::services::call_capabilities(record->service_namespace);
    if (text != nullptr)
      record->capabilities = strip_declaration(text);
  }

  gint *const ints[] = {&record->ver_major, &record->ver_minor};
  const char *const int_keys[] = {"VER_MAJOR", "VER_MINOR"};
  for (size_t i = 0; i < G_N_ELEMENTS(ints); ++i) {
    *ints[i] = g_key_file_get_integer(key_file, group, int_keys[i], &error);
    if (error != nullptr) {
      log_err(error);
      return nullptr;
    }
  }
  return record;
}

// gSOAP's send callback for kiv_serialize_capabilities: collects every piece
// in the GString on the context's user pointer, growing it 1000 bytes or
// more at a time.
int capabilities_fsend(struct soap *soap, const char *bytes, size_t n) {
  auto *buffer = static_cast<GString *>(soap->user);
  gsize step = MAX(static_cast<gsize>(1000), n);
  if (buffer == nullptr) {
    buffer = g_string_sized_new(step);
    soap->user = buffer;
  } else if (buffer->allocated_len < buffer->len + n) {
    gsize len = buffer->len;
    g_string_set_size(buffer, len + step);
    g_string_truncate(buffer, len);
  }
  g_string_append_len(buffer, bytes, static_cast<gssize>(n));
  return SOAP_OK;
}

} // namespace

extern "C" {

KIV_EXPORT void kiv_services_get_services(GArray *services, gboolean with_capabilities) noexcept {
  KIV_RETURN_IF_FAIL(services != NULL);

  std::string dir_path = kiv::fixed_path(kiv::services::run_dir);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDir) dir = g_dir_open(dir_path.c_str(), 0, &error);
  if (dir == nullptr) {
    log_err(error);
    return;
  }

  while (const gchar *name = g_dir_read_name(dir)) {
    if (!g_str_has_suffix(name, ".conf"))
      continue;

    char path[kiv::services::path_size];
    kiv::services::format_path(path, name);

    g_autofree gchar *text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &text, &length, &error)) {
      log_err(error);
      g_clear_error(&error);
      continue;
    }
    if (length == 0) {
      KIV_WARNING("%skiv_services_get_service: err -- no data size in %s", path);
      continue;
    }

    g_autoptr(GKeyFile) key_file = g_key_file_new();
    if (!g_key_file_load_from_data(key_file, text, length, G_KEY_FILE_NONE, &error)) {
      log_err(error);
      g_clear_error(&error);
      continue;
    }

    if (record_ptr record = read_record(key_file, with_capabilities)) {
      kiv_service_record *appended = record.release();
      g_array_append_val(services, appended);
    }
  }
}

KIV_EXPORT gchar *kiv_serialize_capabilities(const gchar *prefix, const gchar *namespace_uri, const void *object,
                                             const gchar *tag, kiv_soap_serialize_func serialize,
                                             kiv_soap_put_func put) noexcept {
  KIV_RETURN_VAL_IF_FAIL(serialize != NULL, nullptr);
  KIV_RETURN_VAL_IF_FAIL(put != NULL, nullptr);

  struct Namespace table[] = {
      {prefix, namespace_uri, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };

  GString *buffer = nullptr;
  {
    // On the heap: a gSOAP context is some 160 KiB, too much for the small
    // stacks of the daemon's threads.
    kiv::soap_unique owner(soap_new());
    struct soap *ctx = owner.get();
    if (ctx == nullptr)
      return nullptr;
    soap_set_namespaces(ctx, table);
    ctx->fsend = capabilities_fsend;
    soap_begin(ctx);
    ctx->omode |= SOAP_XML_NIL;

    serialize(ctx, object);
    soap_begin_send(ctx);
    put(ctx, object, tag, nullptr);
    soap_end_send(ctx);

    soap_end(ctx);
    buffer = static_cast<GString *>(ctx->user);
    ctx->user = nullptr;
  }

  if (buffer == nullptr)
    return g_strdup("");
  // A right-sized copy; the collected buffer goes.
  gchar *text = static_cast<gchar *>(g_memdup2(buffer->str, buffer->len + 1));
  g_string_free(buffer, TRUE);
  return text;
}

} // extern "C"
