// SPDX-License-Identifier: LGPL-2.1-or-later
// Prints the daemon's list of services and their operations, for the
// end-to-end suite to check against what the daemon serves: one line per
// service ("service NAMESPACE PATH") and per operation ("operation
// NAMESPACE NAME served|defined", the namespace of its request element,
// under the line of its service).
#include <cstdio>
#include <string>

#include "core/service.h"

using namespace kivd;

int main() {
  for (const core::service *s : core::services()) {
    std::printf("service %s %s\n", s->ns, s->xaddr_path());
    for (const core::operation &op : s->operations())
      std::printf("operation %s %.*s %s\n", op.element_ns != nullptr ? op.element_ns : s->ns,
                  static_cast<int>(op.name.size()), op.name.data(), op.served ? "served" : "defined");
  }
  return 0;
}
