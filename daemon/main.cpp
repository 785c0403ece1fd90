// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-onvif-daemon: the ONVIF daemon built on the library's exported
// API. It serves HTTP on 127.0.0.1 unless told otherwise, and stops cleanly
// on SIGINT or SIGTERM.
#include <glib-unix.h>
#include <glib.h>
#include <atomic>
#include <cerrno>
#include <glib/gstdio.h>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "camera/clock.h"
#include "camera/model.h"
#include "core/config.h"
#include "services/device/device.h"
#include "services/device/factory.h"
#include "discovery/discovery.h"
#include "core/local_zone.h"
#include "discovery/mode.h"
#include "services/event/push.h"
#include "camera/scopes.h"
#include "core/operations.h"
#include "core/server.h"
#include "security/user_store.h"
#include "services/services.h"

using namespace kivd;

namespace {

gboolean quit_on_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop *>(loop));
  return G_SOURCE_CONTINUE;
}

// One line for each operation of the served services' WSDLs: namespace,
// local name, access class and whether it is served, tab-separated.
void print_operations() {
  operations::for_each([](std::string_view ns, const core::operation &op) {
    g_print("%.*s\t%.*s\t%s\t%s\n", static_cast<int>(ns.size()), ns.data(), static_cast<int>(op.name.size()),
            op.name.data(), policy::to_string(op.access), op.served ? "served" : "not-served");
  });
}

// One line for each service of the list: its namespace, its path and the
// other namespaces its operations' request elements are in, tab-separated.
void print_services() {
  for (const core::service *s : core::services()) {
    std::string line = std::string(s->ns) + '\t' + s->xaddr_path();
    std::set<std::string_view> others;
    for (const core::operation &op : s->operations())
      if (op.element_ns != nullptr && std::string_view(op.element_ns) != s->ns && others.insert(op.element_ns).second)
        line += std::string("\t") + op.element_ns;
    g_print("%s\n", line.c_str());
  }
}

} // namespace

int main(int argc, char **argv) {
  g_autofree gchar *config_path = nullptr;
  g_autofree gchar *address = nullptr;
  gint port = -1;
  gboolean list_operations = FALSE;
  gboolean list_services = FALSE;
  GOptionEntry entries[] = {
      {"config", 'c', 0, G_OPTION_ARG_FILENAME, &config_path, "Configuration key file (required)", "FILE"},
      {"address", 'a', 0, G_OPTION_ARG_STRING, &address, "Address to listen on (default 127.0.0.1)", "ADDR"},
      {"port", 'p', 0, G_OPTION_ARG_INT, &port, "Port to listen on, 0 for any free port", "PORT"},
      {"operations", 0, 0, G_OPTION_ARG_NONE, &list_operations,
       "Print every operation of the services' WSDLs (namespace, name, access class, served or not-served, "
       "tab-separated) and exit",
       nullptr},
      {"services", 0, 0, G_OPTION_ARG_NONE, &list_services,
       "Print every service of the list (namespace, path, the other namespaces of its operations, tab-separated) and "
       "exit",
       nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_autoptr(GOptionContext) options = g_option_context_new("- ONVIF daemon");
  g_option_context_add_main_entries(options, entries, nullptr);
  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(options, &argc, &argv, &error)) {
    g_printerr("%s\n", error->message);
    return 2;
  }
  if (list_operations) {
    print_operations();
    return 0;
  }
  if (list_services) {
    print_services();
    return 0;
  }
  if (config_path == nullptr) {
    g_printerr("--config FILE is required\n");
    return 2;
  }

  daemon_cfg::Config config;
  std::string message;
  if (!daemon_cfg::load(config_path, config, message)) {
    g_printerr("%s\n", message.c_str());
    return 1;
  }
  if (address != nullptr)
    config.address = address;
  if (port >= 0) {
    if (port > 65535) {
      g_printerr("--port must be from 0 to 65535\n");
      return 2;
    }
    config.port = port;
  }

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  guint sigint = g_unix_signal_add(SIGINT, quit_on_signal, loop);
  guint sigterm = g_unix_signal_add(SIGTERM, quit_on_signal, loop);

  local_zone::set_refresh_interval(config.limits.timezone_refresh);
  event::push::allow_local_consumers(config.local_consumers);
  // The camera's clock and time settings; the machine's clock and zone
  // where the camera cannot be read.
  camera::clock::refresh();
  // The camera model: what the services serve, read now and kept current
  // from the camera's change signals.
  camera::model::start();
  // The users live in the state directory; the configuration's [users]
  // are the first ones, on the first start only.
  if (g_mkdir_with_parents(config.state_dir.c_str(), 0700) != 0) {
    g_printerr("cannot create the state directory %s: %s\n", config.state_dir.c_str(), g_strerror(errno));
    return 1;
  }
  // Beside them, its configurable scopes and discovery mode.
  if (!scopes::load(config.state_dir, message) || !discovery::load_mode(config.state_dir, message)) {
    g_printerr("%s\n", message.c_str());
    return 1;
  }
  device::set_factory_users(daemon_cfg::seed_users(config));
  std::shared_ptr<users::Store> store =
      users::Store::open(config.state_dir + "/users", daemon_cfg::seed_users(config), users::Limits(), message);
  if (store == nullptr) {
    g_printerr("%s\n", message.c_str());
    return 1;
  }
  server::Server server(config, nullptr, store);
  if (!device::start_hashing_algorithms(config.state_dir, message)) {
    g_printerr("%s\n", message.c_str());
    return 1;
  }
  if (!server.bind(message)) {
    g_printerr("%s\n", message.c_str());
    return 1;
  }
  server.start();
  // How many loops serve (one per usable processor unless `loops` says).
  g_message("%u event loops", server.loops());
  std::string base_url = "http://" + config.address + ":" + std::to_string(server.port());
  services::start(base_url);
  // Discovery says Hello once the services are registered, and Bye before
  // they go.
  discovery::Responder responder;
  if (config.discovery && !responder.start(config.address, server.port(), config.discovery_rate, message))
    g_warning("%s; the device is not announced", message.c_str());
  // The one line on stdout: where the device service is, for scripts.
  g_print("serving http://%s:%d/onvif/device_service\n", config.address.c_str(), server.port());
  fflush(stdout);

  // The main loop runs the library's main-loop commands and the signals.
  g_main_loop_run(loop);

  g_message("stopping");
  // A request in progress may be waiting for a main-loop command (a
  // parameter write); the main context keeps running until every worker
  // has finished.
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server.stop();
    stopped = true;
    g_main_context_wakeup(nullptr);
  });
  while (!stopped)
    g_main_context_iteration(nullptr, TRUE);
  stopper.join();
  responder.stop();
  services::stop();
  g_source_remove(sigint);
  g_source_remove(sigterm);
  return 0;
}
