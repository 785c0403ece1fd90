/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A service's capability document, as GetServices lists it: its
// capabilities record written as XML text.
#pragma once

#include "soap_holders.h"
#include "kivutil.h"

namespace kivd::services {

// The record that Build makes, in a context of its own, written by the
// generated Serialize and Put as element tag with prefix bound to uri: new
// text (g_free), or nullptr when the record cannot be built.
template <typename T, T *(*Build)(struct soap *), void (*Serialize)(struct soap *, const T *),
          int (*Put)(struct soap *, const T *, const char *, const char *)>
char *capability_document(const char *prefix, const char *uri, const char *tag) {
  kiv::soap_unique context(xsoap_new());
  struct soap *soap = context.get();
  if (soap == nullptr)
    return nullptr;
  const T *object = Build(soap);
  if (object == nullptr)
    return nullptr;
  return kiv_serialize_capabilities(
      prefix, uri, object, tag, [](struct soap *s, const void *o) { Serialize(s, static_cast<const T *>(o)); },
      [](struct soap *s, const void *o, const char *t, const char *type) {
        return Put(s, static_cast<const T *>(o), t, type);
      });
}

} // namespace kivd::services
