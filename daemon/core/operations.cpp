// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/operations.h"

#include <algorithm>
#include <span>

namespace kivd::operations {
namespace {

// s's row called name whose request element is in ns; foreign: a row that
// names ns as its element's, not one in the service's own namespace.
const core::operation *row(const core::service *s, std::string_view ns, std::string_view name, bool foreign) {
  std::span<const core::operation> rows = s->operations();
  auto it = std::ranges::lower_bound(rows, name, {}, &core::operation::name);
  for (; it != rows.end() && it->name == name; ++it)
    if (foreign ? it->element_ns != nullptr && it->element_ns == ns : it->element_ns == nullptr)
      return &*it;
  return nullptr;
}

} // namespace

// A service's WSDL may hold operations of another standard's namespace, as
// the event service does WS-BaseNotification's: those rows name it.
const core::operation *find(std::string_view ns, std::string_view name) {
  if (const core::service *s = core::find_service(ns); s != nullptr)
    return row(s, ns, name, false);
  for (const core::service *s : core::services())
    if (const core::operation *op = row(s, ns, name, true); op != nullptr)
      return op;
  return nullptr;
}

const char *service_of(std::string_view ns) {
  if (const core::service *s = core::find_service(ns); s != nullptr)
    return s->name;
  for (const core::service *s : core::services())
    for (const core::operation &op : s->operations())
      if (op.element_ns != nullptr && op.element_ns == ns)
        return s->name;
  return nullptr;
}

void for_each(const std::function<void(std::string_view ns, const core::operation &op)> &fn) {
  for (const core::service *s : core::services())
    for (const core::operation &op : s->operations())
      fn(op.element_ns != nullptr ? op.element_ns : s->ns, op);
}

} // namespace kivd::operations
