/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Configuration and fault injection of the certificate-set stand-in. Not
 * part of the platform's interface: only tests call these, and this header
 * is never installed. */
#ifndef CERTSET_CONTROL_H
#define CERTSET_CONTROL_H

#include "certset.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The store file; NULL restores the default "/etc/certset/store.conf". */
void certset_set_store_path(const char *path);
/* The next call of the named function ("cert_set_init", "cert_set_init_set",
 * "cert_set_insert_cert", "cert_set_insert_ca", "cert_set_insert_trusted",
 * "cert_set_write") fails; for cert_set_write, error_code is stored. */
void certset_fail_next(const char *call, int error_code);
/* Number of cert_set_init calls not yet ended by cert_set_destroy. */
int certset_open_count(void);
/* Drops all injected failures. */
void certset_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* CERTSET_CONTROL_H */
