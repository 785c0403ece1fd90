/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the services' handlers build their answers with: records allocated
// in the request's gSOAP context, zeroed, and freed with it. Each returns
// nullptr when the context is out of memory.
#pragma once

#include <cstddef>

#include "kivutil.h"

namespace kivd::services {

// One zeroed T.
template <typename T>
T *context_new(struct soap *soap) {
  return static_cast<T *>(xsoap_malloc0(soap, sizeof(T)));
}

// n zeroed Ts (room for one when n is 0, so that an empty list is no null).
template <typename T>
T *context_array(struct soap *soap, size_t n) {
  return static_cast<T *>(xsoap_malloc0(soap, sizeof(T) * (n > 0 ? n : 1)));
}

// A T holding value, for the optional members gSOAP reads through pointers.
template <typename T>
T *context_value(struct soap *soap, T value) {
  T *p = context_new<T>(soap);
  if (p != nullptr)
    *p = value;
  return p;
}

} // namespace kivd::services
