// SPDX-License-Identifier: LGPL-2.1-or-later
// The in-process table of capability functions, keyed by namespace.
#include "services/registry.h"

#include <glib.h>

#include "common/holders.h"

namespace kiv::services {
namespace {

// Recursive: a capability function runs under the lock and may register.
GRecMutex table_lock;
GData *table = nullptr;

} // namespace

void record_capabilities(const char *service_namespace, kiv_capabilities_func fn) {
  kiv::rec_mutex_guard lock(&table_lock);
  // The table holds the bare function pointer; nothing is released on removal.
  g_datalist_set_data(&table, service_namespace, reinterpret_cast<gpointer>(fn));
}

void forget_capabilities(const char *service_namespace) {
  kiv::rec_mutex_guard lock(&table_lock);
  // A namespace never recorded has no quark and leaves the table as it is.
  g_datalist_remove_data(&table, service_namespace);
}

gchar *call_capabilities(const char *service_namespace) {
  kiv::rec_mutex_guard lock(&table_lock);
  auto fn = reinterpret_cast<kiv_capabilities_func>(g_datalist_get_data(&table, service_namespace));
  return fn != nullptr ? fn() : nullptr;
}

} // namespace kiv::services
