/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake certificate-set library: the store cannot be opened. */
#include "certset.h"

/* Stands in for the certificate-set library with stubs that keep no state and read none of their
   arguments. Opening, lookup and creation fail with -1 or NULL, so a caller gets no set from here
   to pass on to the insert, write and read functions. Output parameters are left as the caller set
   them. */
int cert_set_init(int flags) {
  (void)flags;
  return -1;
}

void cert_set_destroy(void) {}

cert_set *cert_set_lookup(const char *set_id) {
  (void)set_id;
  return NULL;
}

cert_set *cert_set_init_set(const char *set_id, const char *owner, const char *usage, unsigned int flags) {
  (void)set_id;
  (void)owner;
  (void)usage;
  (void)flags;
  return NULL;
}

cert_set_copy *cert_set_copy_set(cert_set *set) {
  (void)set;
  return NULL;
}

void cert_set_destroy_set(cert_set_copy *copy) { (void)copy; }

void cert_set_replace_set(cert_set *set, cert_set_copy *copy) {
  (void)set;
  (void)copy;
}

/* The three predicates answer 0 for each id, a null one included, since the pointer is not looked
   at. */
int cert_set_is_cert(const char *id) {
  (void)id;
  return 0;
}

int cert_set_is_ca(const char *id) {
  (void)id;
  return 0;
}

int cert_set_is_trusted(const char *id) {
  (void)id;
  return 0;
}

int cert_set_insert_cert(cert_set *set, char **ids) {
  (void)set;
  (void)ids;
  return -1;
}

int cert_set_insert_ca(cert_set *set, char **ids) {
  (void)set;
  (void)ids;
  return -1;
}

int cert_set_insert_trusted(cert_set *set, char **ids) {
  (void)set;
  (void)ids;
  return -1;
}

/* *error is not written on this failure, so a caller that reads it sees its own initial value. */
int cert_set_write(cert_set_copy *saved, cert_set *set, int *error) {
  (void)saved;
  (void)set;
  (void)error;
  return -1;
}

char **cert_set_get_cert(cert_set *set) {
  (void)set;
  return NULL;
}

char **cert_set_get_ca(cert_set *set) {
  (void)set;
  return NULL;
}

char **cert_set_get_trusted(cert_set *set) {
  (void)set;
  return NULL;
}

/* The array is not released here; its reference count stays as it was. */
void cert_util_ptr_array_destroy(GPtrArray *array) { (void)array; }
