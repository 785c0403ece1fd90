/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Certificate-set library: named sets of certificate ids, kept in one key
 * file. The store knows every certificate id with its kinds (client/server,
 * CA, trusted); a set lists, per kind, the ids that a service uses. */
#ifndef CERTSET_H
#define CERTSET_H

#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cert_set cert_set;           /* a set in the open store (borrowed) */
typedef struct cert_set_copy cert_set_copy; /* saved contents of a set */

/* 0 when the store was opened; every call pairs with cert_set_destroy. */
int cert_set_init(int flags);
/* Ends one cert_set_init; also after a failed one. */
void cert_set_destroy(void);

/* The set of that id, or NULL. */
cert_set *cert_set_lookup(const char *set_id);
/* A new, empty set of that id, stored at once; NULL on failure. */
cert_set *cert_set_init_set(const char *set_id, const char *owner, const char *usage, unsigned int flags);
/* A copy of the set's current contents (cert_set_destroy_set), or NULL. */
cert_set_copy *cert_set_copy_set(cert_set *set);
/* Releases a copy; NULL is accepted. */
void cert_set_destroy_set(cert_set_copy *copy);
/* Puts the copy's contents back into the set (NULL: empty) and releases the copy. */
void cert_set_replace_set(cert_set *set, cert_set_copy *copy);

/* Non-zero when the store holds id as a client/server, CA, trusted certificate. */
int cert_set_is_cert(const char *id);
int cert_set_is_ca(const char *id);
int cert_set_is_trusted(const char *id);

/* 0 when the set's list of that kind now holds exactly ids (NULL-terminated). */
int cert_set_insert_cert(cert_set *set, char **ids);
int cert_set_insert_ca(cert_set *set, char **ids);
int cert_set_insert_trusted(cert_set *set, char **ids);

/* 0 when the store file now holds the set; non-zero, maybe with *error set, otherwise. */
int cert_set_write(cert_set_copy *saved, cert_set *set, int *error);

/* The set's ids of that kind: a new vector (g_strfreev), or NULL. */
char **cert_set_get_cert(cert_set *set);
char **cert_set_get_ca(cert_set *set);
char **cert_set_get_trusted(cert_set *set);

/* Releases a GPtrArray of g_malloc'ed strings together with the strings. */
void cert_util_ptr_array_destroy(GPtrArray *array);

#ifdef __cplusplus
}
#endif

#endif /* CERTSET_H */
