// SPDX-License-Identifier: LGPL-2.1-or-later
#include "operations.h"

#include <algorithm>
#include <span>

namespace operations {
namespace {

// The row called name whose request element is in ns, and its service:
// a row of the service with namespace ns, or one that names ns as its
// element's (a service's WSDL may hold operations of another standard's
// namespace, as the event service does WS-BaseNotification's).
std::pair<const core::service *, const core::operation *> lookup(std::string_view ns, std::string_view name) {
  // foreign: a row whose element is in ns, not in the service's namespace.
  auto in = [&](const core::service *s, bool foreign) -> const core::operation * {
    std::span<const core::operation> rows = s->operations();
    auto it = std::ranges::lower_bound(rows, name, {}, &core::operation::name);
    for (; it != rows.end() && it->name == name; ++it)
      if (foreign ? it->element_ns != nullptr && it->element_ns == ns : it->element_ns == nullptr)
        return &*it;
    return nullptr;
  };
  if (const core::service *s = core::find_service(ns); s != nullptr)
    return {s, in(s, false)};
  for (const core::service *s : core::services())
    if (const core::operation *op = in(s, true); op != nullptr)
      return {s, op};
  return {nullptr, nullptr};
}

} // namespace

const core::operation *find(std::string_view ns, std::string_view name) { return lookup(ns, name).second; }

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

} // namespace operations
