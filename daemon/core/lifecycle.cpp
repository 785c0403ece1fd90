// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/service.h"

namespace kivd::core {

void start_services(std::span<const service *const> list) {
  for (const service *s : list)
    if (s->start != nullptr)
      s->start();
}

// Goes through the list backwards, so that a service stops before the ones that were started ahead
// of it.
void stop_services(std::span<const service *const> list) {
  for (auto s = list.rbegin(); s != list.rend(); ++s)
    if ((*s)->stop != nullptr)
      (*s)->stop();
}

} // namespace kivd::core
