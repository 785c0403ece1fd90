// SPDX-License-Identifier: LGPL-2.1-or-later
#include "operations.h"

#include <algorithm>
#include <array>
#include <span>

#include "device/operations.h"
#include "deviceio/operations.h"
#include "media/operations.h"
#include "modules.h"

namespace operations {
namespace {

struct Service {
  const char *name;
  std::string_view ns;
  std::span<const core::operation> (*rows)();
};

constexpr std::array services = {
    Service{"device", modules::device_ns, device::operations},
    Service{"deviceio", modules::deviceio_ns, deviceio::operations},
    Service{"media", modules::media_ns, media::operations},
};

} // namespace

const core::operation *find(std::string_view ns, std::string_view name) {
  for (const Service &s : services) {
    if (s.ns != ns)
      continue;
    std::span<const core::operation> rows = s.rows();
    auto it = std::ranges::lower_bound(rows, name, {}, &core::operation::name);
    return it != rows.end() && it->name == name ? &*it : nullptr;
  }
  return nullptr;
}

const char *service_of(std::string_view ns) {
  for (const Service &s : services)
    if (s.ns == ns)
      return s.name;
  return nullptr;
}

void for_each(const std::function<void(std::string_view ns, const core::operation &op)> &fn) {
  for (const Service &s : services)
    for (const core::operation &op : s.rows())
      fn(s.ns, op);
}

} // namespace operations
