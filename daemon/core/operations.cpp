// SPDX-License-Identifier: LGPL-2.1-or-later
#include "operations.h"

#include <algorithm>
#include <span>

namespace operations {

const core::operation *find(std::string_view ns, std::string_view name) {
  const core::service *s = core::find_service(ns);
  if (s == nullptr)
    return nullptr;
  std::span<const core::operation> rows = s->operations();
  auto it = std::ranges::lower_bound(rows, name, {}, &core::operation::name);
  return it != rows.end() && it->name == name ? &*it : nullptr;
}

const char *service_of(std::string_view ns) {
  const core::service *s = core::find_service(ns);
  return s != nullptr ? s->name : nullptr;
}

void for_each(const std::function<void(std::string_view ns, const core::operation &op)> &fn) {
  for (const core::service *s : core::services())
    for (const core::operation &op : s->operations())
      fn(s->ns, op);
}

} // namespace operations
