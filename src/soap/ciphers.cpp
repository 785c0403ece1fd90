// SPDX-License-Identifier: LGPL-2.1-or-later
// Cipher lists between the request/response records and the TLS server's
// cipher string (names joined with ':'). Requested names are checked against
// what a default TLS server of the linked OpenSSL supports.
#include "kivutil.h"

#include <memory>
#include <openssl/ssl.h>
#include <stdsoap2.h>

#include "common/holders.h"
#include "common/log.h"
#include "onvifH.h"

namespace {

struct SslCtxDeleter {
  void operator()(SSL_CTX *c) const noexcept { SSL_CTX_free(c); }
};
struct SslDeleter {
  void operator()(SSL *s) const noexcept { SSL_free(s); }
};
struct CipherStackDeleter {
  void operator()(STACK_OF(SSL_CIPHER) * s) const noexcept { sk_SSL_CIPHER_free(s); }
};
struct PtrArrayDeleter {
  void operator()(GPtrArray *a) const noexcept { g_ptr_array_unref(a); }
};

bool supported(STACK_OF(SSL_CIPHER) * ciphers, const char *name) {
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
    const char *have = SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
    if (have == nullptr)
      return false;
    if (g_strcmp0(have, name) == 0)
      return true;
  }
  return false;
}

} // namespace

extern "C" {

KIV_EXPORT int xsoap_cipher_from_xml(gchar **ciphers, const struct xsoap_string_list *list) noexcept {
  KIV_RETURN_VAL_IF_FAIL(ciphers != NULL, 1);
  // A count below one would leave the TLS server without any cipher.
  if (list == nullptr || list->count <= 0 || list->items == nullptr) {
    KIV_WARNING("%sAt least one cipher is required");
    return 1;
  }
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) {
    KIV_LOG_USER("%sCould not create SSL context");
    return 1;
  }
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
  if (!ssl) {
    KIV_LOG_USER("%sCould not create SSL instance from context");
    return 1;
  }
  std::unique_ptr<STACK_OF(SSL_CIPHER), CipherStackDeleter> available(SSL_get1_supported_ciphers(ssl.get()));
  if (!available) {
    KIV_LOG_USER("%sCould not retreive openssl ciphers");
    return 1;
  }
  std::unique_ptr<GPtrArray, PtrArrayDeleter> accepted(g_ptr_array_new_with_free_func(g_free));
  for (int i = 0; i < list->count; ++i) {
    const char *name = list->items[i];
    if (name == nullptr || !supported(available.get(), name)) {
      KIV_WARNING("%sCipher %s is invalid", kiv::log_text(name).c_str());
      return 1;
    }
    g_ptr_array_add(accepted.get(), g_strdup(name));
  }
  g_ptr_array_add(accepted.get(), nullptr);
  *ciphers = g_strjoinv(":", reinterpret_cast<gchar **>(accepted->pdata));
  return 0;
}

KIV_EXPORT void xsoap_cipher_to_xml(struct xsoap_string_list **list, struct soap *soap, const gchar *ciphers) noexcept {
  KIV_RETURN_IF_FAIL(list != NULL);
  auto *out = static_cast<xsoap_string_list *>(xsoap_malloc0(soap, sizeof(xsoap_string_list)));
  *list = out;
  if (out == nullptr)
    return;
  // The caller always gets a list; without a cipher string it stays empty.
  KIV_RETURN_IF_FAIL(ciphers != NULL);
  kiv::strv_unique pieces(g_strsplit(ciphers, ":", 0));
  guint n = g_strv_length(pieces.get());
  auto *items = static_cast<char **>(xsoap_malloc0(soap, n * sizeof(char *)));
  if (items == nullptr)
    return;
  for (guint i = 0; i < n; ++i)
    items[i] = xsoap_strdup(soap, pieces.get()[i]);
  out->items = items;
  out->count = static_cast<int>(n);
}

} // extern "C"
