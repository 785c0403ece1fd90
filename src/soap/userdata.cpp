// SPDX-License-Identifier: LGPL-2.1-or-later
// The per-request record on the context's user pointer. The record and its
// slots are GLib memory, independent of the context's own memory.
#include "kivutil.h"

#include <stdsoap2.h>

#include "common/log.h"

namespace {

// Keeps four pointers for a request in one record hung on the context. kiv_create_soap_userdata
// has to run before the setters, which otherwise log a failure and drop the value; getters and
// removers just answer NULL without a record. A stored pointer belongs to the record until it is
// removed, and kiv_free_soap_userdata releases whatever is left together with the record.
kiv_soap_userdata *record(struct soap *soap) {
  return soap != nullptr ? static_cast<kiv_soap_userdata *>(soap->user) : nullptr;
}

// A setter without a record is a caller error: report it, store nothing.
kiv_soap_userdata *record_for_set(const char *func, struct soap *soap) {
  kiv_soap_userdata *ud = record(soap);
  // func is the exported setter's own name, so the log points at the function that was called too
  // early.
  if (ud == nullptr)
    g_return_if_fail_warning(nullptr, func, "kiv_create_soap_userdata() was called first");
  return ud;
}

// Empties the slot as it hands the pointer over, so that the later release of the record cannot
// free the same block again.
gpointer take(gpointer *slot) {
  gpointer value = *slot;
  *slot = nullptr;
  return value;
}

} // namespace

extern "C" {

KIV_EXPORT void kiv_create_soap_userdata(struct soap *soap) noexcept {
  KIV_RETURN_IF_FAIL(soap != NULL);
  // A second call keeps the existing record and its contents. A new one is zeroed, so slots that
  // are never set can be passed to g_free.
  if (soap->user == nullptr)
    soap->user = g_new0(kiv_soap_userdata, 1);
}

KIV_EXPORT void kiv_free_soap_userdata(struct soap *soap) noexcept {
  kiv_soap_userdata *ud = record(soap);
  if (ud == nullptr)
    return;
  g_free(ud->tev);
  g_free(ud->wssecurity);
  g_free(ud->wsservice);
  g_free(ud->wsscheme_addr);
  g_free(ud);
  // Without this the getters would read freed memory; with it a repeated call does nothing and a
  // new record can be created.
  soap->user = nullptr;
}

KIV_EXPORT void kiv_free_tev_userdata(struct soap *soap) noexcept {
  if (kiv_soap_userdata *ud = record(soap))
    g_free(take(&ud->tev));
}

KIV_EXPORT void kiv_free_wssecurity_userdata(struct soap *soap) noexcept {
  if (kiv_soap_userdata *ud = record(soap))
    g_free(take(&ud->wssecurity));
}

// The caller takes over the value and has to free it, unlike with kiv_get_tev_userdata, which only
// lends it.
KIV_EXPORT gpointer kiv_remove_tev_userdata(struct soap *soap) noexcept {
  kiv_soap_userdata *ud = record(soap);
  return ud != nullptr ? take(&ud->tev) : nullptr;
}

KIV_EXPORT gpointer kiv_remove_wssecurity_userdata(struct soap *soap) noexcept {
  kiv_soap_userdata *ud = record(soap);
  return ud != nullptr ? take(&ud->wssecurity) : nullptr;
}

// The pointer is stored as it is, so it must come from GLib's allocator. A former value is not
// freed here; free or remove it first.
KIV_EXPORT void kiv_set_tev_userdata(struct soap *soap, gpointer value) noexcept {
  if (kiv_soap_userdata *ud = record_for_set(__func__, soap))
    ud->tev = value;
}

KIV_EXPORT void kiv_set_wssecurity_userdata(struct soap *soap, gpointer value) noexcept {
  if (kiv_soap_userdata *ud = record_for_set(__func__, soap))
    ud->wssecurity = value;
}

KIV_EXPORT void kiv_set_wsservice_userdata(struct soap *soap, gpointer value) noexcept {
  if (kiv_soap_userdata *ud = record_for_set(__func__, soap))
    ud->wsservice = value;
}

KIV_EXPORT void kiv_set_wsscheme_addr_userdata(struct soap *soap, gchar *scheme_addr) noexcept {
  if (kiv_soap_userdata *ud = record_for_set(__func__, soap))
    ud->wsscheme_addr = scheme_addr;
}

KIV_EXPORT gpointer kiv_get_tev_userdata(struct soap *soap) noexcept {
  kiv_soap_userdata *ud = record(soap);
  return ud != nullptr ? ud->tev : nullptr;
}

KIV_EXPORT gpointer kiv_get_wssecurity_userdata(struct soap *soap) noexcept {
  kiv_soap_userdata *ud = record(soap);
  return ud != nullptr ? ud->wssecurity : nullptr;
}

KIV_EXPORT gpointer kiv_get_wsservice_userdata(struct soap *soap) noexcept {
  kiv_soap_userdata *ud = record(soap);
  return ud != nullptr ? ud->wsservice : nullptr;
}

// The string stays the record's property and is valid only until the record is freed.
KIV_EXPORT const gchar *kiv_get_wsscheme_addr_userdata(struct soap *soap) noexcept {
  kiv_soap_userdata *ud = record(soap);
  return ud != nullptr ? ud->wsscheme_addr : nullptr;
}

} // extern "C"
