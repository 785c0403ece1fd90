// SPDX-License-Identifier: LGPL-2.1-or-later
// Certificate sets between the request/response records and the
// certificate-set library. Ids are validated before anything is inserted, so
// a refused request leaves the set as it was.
#include "kivutil.h"

#include <certset.h>
#include <stdsoap2.h>

#include "common/holders.h"
#include "common/log.h"
#include "onvifH.h"

namespace {

struct PtrArrayDeleter {
  void operator()(GPtrArray *a) const noexcept { cert_util_ptr_array_destroy(a); }
};
using id_array = std::unique_ptr<GPtrArray, PtrArrayDeleter>;

struct CopyDeleter {
  void operator()(cert_set_copy *c) const noexcept { cert_set_destroy_set(c); }
};
using saved_copy = std::unique_ptr<cert_set_copy, CopyDeleter>;

using kind_test = int (*)(const char *);
using kind_insert = int (*)(cert_set *, char **);
using kind_get = char **(*)(cert_set *);

// One row per list of the record, in the order the lists are handled.
struct Kind {
  // A member pointer, so the same row serves to read a list from an incoming record and to fill it
  // in an outgoing one.
  xsoap_string_list *xsoap_certificate_set::*list;
  kind_test test;
  kind_insert insert;
  kind_get get;
  const char *kind_name; // in the line logged when an id is known only as another kind
};

// The row index also selects the entry of arrays in xsoap_certificate_from_xml_unsafe(), so a new
// row needs a further array there.
constexpr Kind kinds[] = {
    {&xsoap_certificate_set::certificates, cert_set_is_cert, cert_set_insert_cert, cert_set_get_cert, "client/server"},
    {&xsoap_certificate_set::ca_certificates, cert_set_is_ca, cert_set_insert_ca, cert_set_get_ca, "CA"},
    {&xsoap_certificate_set::trusted_certificates, cert_set_is_trusted, cert_set_insert_trusted, cert_set_get_trusted,
     "trusted"},
};

// Copies the ids of one list into ids, each checked against its kind. A list
// that counts items but has none is malformed and refused (error stays 4):
// taken as empty it would wipe the set's list.
bool collect(const Kind &k, const xsoap_string_list *list, GPtrArray *ids, int *error) {
  if (list != nullptr && list->count > 0 && list->items == nullptr)
    return false;
  if (list != nullptr && list->count > 0) {
    for (int i = 0; i < list->count; ++i) {
      const char *id = list->items[i];
      if (k.test(id)) {
        g_ptr_array_add(ids, g_strdup(id));
        continue;
      }
      // Tells an id of the wrong kind (error 3, logged) from one that no kind knows (error 2). For
      // example, a CA id in the certificates list fails the first row's test, passes the CA row's
      // and ends as 3.
      bool other_kind = false;
      for (const Kind &o : kinds)
        if (&o != &k && o.test(id))
          other_kind = true;
      if (other_kind) {
        KIV_WARNING("%sCertificate id '%s' is not a %s certificate", kiv::log_text(id).c_str(), k.kind_name);
        *error = 3;
      } else {
        *error = 2;
      }
      // The first bad id ends the check; copies already made stay in ids, which the caller's
      // holder releases.
      return false;
    }
  }
  // The insert functions get the bare pointer array without a length, so it has to end in NULL. A
  // missing or zero-count list becomes just this terminator.
  g_ptr_array_add(ids, nullptr);
  return true;
}

} // namespace

extern "C" {

// Returns 0 on success and 1 on failure, with the reason in *error. It does not open or close the
// library itself: the caller brackets it with cert_set_init() and cert_set_destroy(), as
// xsoap_certificate_from_xml() does.
KIV_EXPORT int xsoap_certificate_from_xml_unsafe(const struct xsoap_certificate_set *record, const gchar *set_id,
                                                 const gchar *owner, const gchar *usage, guint flags,
                                                 int *error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(record != NULL, 1);
  KIV_RETURN_VAL_IF_FAIL(error != NULL, 1);
  id_array arrays[] = {id_array(g_ptr_array_new()), id_array(g_ptr_array_new()), id_array(g_ptr_array_new())};
  *error = 4;

  // Stays empty for a set that did not exist before; for an existing one it holds the state to go
  // back to.
  saved_copy saved;
  cert_set *set = cert_set_lookup(set_id);
  if (set != nullptr)
    saved.reset(cert_set_copy_set(set));
  else
    set = cert_set_init_set(set_id, owner, usage, flags);

  // A separate pass over all lists: inserting while checking would leave the first list changed
  // when a later one is refused.
  for (size_t i = 0; i < G_N_ELEMENTS(kinds); ++i)
    if (!collect(kinds[i], record->*kinds[i].list, arrays[i].get(), error))
      return 1;

  // Tested only after the ids, so a bad id is reported as 2 or 3 even when the set could not be
  // created; otherwise the code stays 4.
  if (set == nullptr)
    return 1;
  for (size_t i = 0; i < G_N_ELEMENTS(kinds); ++i) {
    if (kinds[i].insert(set, reinterpret_cast<char **>(arrays[i]->pdata)) != 0) {
      // An earlier row may already have been inserted, so the whole set is put back, not just this
      // list. release() gives the copy away, and the holder no longer destroys it.
      cert_set_replace_set(set, saved.release());
      return 1;
    }
  }
  // The copy is only lent here, through get(), and is destroyed by its holder on return.
  return cert_set_write(saved.get(), set, error) == 0 ? 0 : 1;
}

KIV_EXPORT int xsoap_certificate_from_xml(const struct xsoap_certificate_set *record, const gchar *set_id,
                                          const gchar *owner, const gchar *usage, guint flags, int *error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(record != NULL, 1);
  KIV_RETURN_VAL_IF_FAIL(error != NULL, 1);
  int result = 1;
  if (cert_set_init(1) == 0)
    result = xsoap_certificate_from_xml_unsafe(record, set_id, owner, usage, flags, error) != 0 ? 1 : 0;
  // Runs whether or not cert_set_init() succeeded; the scope exit in xsoap_certificate_to_xml()
  // does the same.
  cert_set_destroy();
  return result;
}

// Fills a record allocated through soap. *record is set before the library is opened, so a return
// of 1 can still leave a record there, with its lists unfilled.
KIV_EXPORT int xsoap_certificate_to_xml(struct xsoap_certificate_set **record, struct soap *soap,
                                        const gchar *set_id) noexcept {
  KIV_RETURN_VAL_IF_FAIL(record != NULL, 1);
  auto *out = static_cast<xsoap_certificate_set *>(xsoap_malloc0(soap, sizeof(xsoap_certificate_set)));
  *record = out;
  if (out == nullptr)
    return 1;
  for (const Kind &k : kinds)
    out->*k.list = static_cast<xsoap_string_list *>(xsoap_malloc0(soap, sizeof(xsoap_string_list)));

  // Set up before cert_set_init() so that every later return closes the library, a failed init
  // included.
  kiv::scope_exit end([] { cert_set_destroy(); });
  if (cert_set_init(1) != 0)
    return 1;
  cert_set *set = cert_set_lookup(set_id);
  if (set == nullptr)
    return 1;
  for (const Kind &k : kinds) {
    // Holds this kind's id array for one round; the ids are copied through soap below because the
    // record outlives it.
    kiv::strv_unique ids(k.get(set));
    xsoap_string_list *list = out->*k.list;
    // A NULL array counts as no ids, since g_strv_length() does not accept NULL.
    guint n = ids ? g_strv_length(ids.get()) : 0;
    if (list == nullptr || n == 0)
      continue;
    // Exactly n pointers with no terminator: readers go by count.
    auto *items = static_cast<char **>(xsoap_malloc0(soap, n * sizeof(char *)));
    if (items == nullptr)
      continue;
    for (guint i = 0; i < n; ++i)
      items[i] = xsoap_strdup(soap, ids.get()[i]);
    // Both fields are set together once the array is filled, which keeps the rule collect()
    // enforces: a count above 0 comes with items.
    list->items = items;
    list->count = static_cast<int>(n);
  }
  return 0;
}

} // extern "C"
