// The in-process table of capability functions, keyed by namespace.
#include "services/registry.h"

#include <glib.h>


namespace kiv::services {
namespace {

GRecMutex table_lock;
GData *table = nullptr;

class rec_guard {
public:
  rec_guard() noexcept { g_rec_mutex_lock(&table_lock); }
  rec_guard(const rec_guard &) = delete;
  rec_guard &operator=(const rec_guard &) = delete;
  ~rec_guard() { g_rec_mutex_unlock(&table_lock); }
};

} // namespace

void record_capabilities(const char *service_namespace, kiv_capabilities_func fn) {
  rec_guard lock;
  // The table holds the bare function pointer; nothing is released on removal.
  g_datalist_set_data(&table, service_namespace, reinterpret_cast<gpointer>(fn));
}

void forget_capabilities(const char *service_namespace) {
  rec_guard lock;
  // A namespace never recorded has no quark and leaves the table as it is.
  g_datalist_remove_data(&table, service_namespace);
}

gchar *call_capabilities(const char *service_namespace) {
  rec_guard lock;
  auto fn = reinterpret_cast<kiv_capabilities_func>(g_datalist_get_data(&table, service_namespace));
  return fn != nullptr ? fn() : nullptr;
}

} // namespace kiv::services
