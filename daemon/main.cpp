// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-onvif-daemon: the ONVIF daemon built on the library's exported
// API. It serves HTTP on 127.0.0.1 unless told otherwise, stops cleanly on
// SIGINT or SIGTERM and reads its configuration again on SIGHUP. Under
// systemd it says when it is ready, reloading or stopping, and feeds the
// watchdog when the unit asks for one.
#include <glib-unix.h>
#include <glib.h>
#include <atomic>
#include <cerrno>
#include <glib/gstdio.h>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sys/random.h>
#include <thread>

#include "core/atomic_file.h"
#include "camera/clock.h"
#include "camera/link.h"
#include "camera/model.h"
#include "core/config.h"
#include "services/device/device.h"
#include "services/device/factory.h"
#include "discovery/discovery.h"
#include "core/local_zone.h"
#include "core/operator_log.h"
#include "discovery/mode.h"
#include "services/event/push.h"
#include "camera/scopes.h"
#include "core/operations.h"
#include "core/server.h"
#include "core/service_manager.h"
#include "security/user_store.h"
#include "services/services.h"

using namespace kivd;

namespace {

gboolean quit_on_signal(gpointer loop) {
  service_manager::notify("STOPPING=1");
  g_main_loop_quit(static_cast<GMainLoop *>(loop));
  return G_SOURCE_CONTINUE;
}

gboolean feed_watchdog(gpointer) {
  service_manager::notify("WATCHDOG=1");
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

// A start-up problem, logged where the operator looks (the journal under
// systemd); the caller then stops with status 1.
int start_failed(const std::string &message) {
  oplog::report(oplog::event::start_up, {}, message);
  return 1;
}

// The raw values of one group of the key file at path (empty when it
// cannot be read): what a reload compares.
std::map<std::string, std::string> group_of(const char *path, const char *group) {
  std::map<std::string, std::string> out;
  g_autoptr(GKeyFile) kf = g_key_file_new();
  if (!g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, nullptr))
    return out;
  g_auto(GStrv) keys = g_key_file_get_keys(kf, group, nullptr, nullptr);
  for (gchar **k = keys; k != nullptr && *k != nullptr; ++k) {
    g_autofree gchar *value = g_key_file_get_value(kf, group, *k, nullptr);
    out[*k] = value != nullptr ? value : "";
  }
  return out;
}

// The keys whose values differ between two readings of a group.
std::string changed_keys(const std::map<std::string, std::string> &before,
                         const std::map<std::string, std::string> &after, const char *skip) {
  std::string out;
  auto note = [&](const std::string &key) {
    if (key != skip && out.find(" " + key + ",") == std::string::npos)
      out += " " + key + ",";
  };
  for (const auto &[key, value] : before)
    if (auto it = after.find(key); it == after.end() || it->second != value)
      note(key);
  for (const auto &[key, value] : after)
    if (before.count(key) == 0)
      note(key);
  if (!out.empty())
    out.pop_back();
  return out;
}

// What SIGHUP reads again: the configuration file, checked as at the start.
// What can change while the daemon runs (how often the local time zone is
// read) takes effect at once; every other changed setting is named and
// takes effect at the next start. The users are the state directory's
// once the daemon has started: [users] and [levels] seed a first start
// only.
struct Reload {
  const char *path;
  std::string state_dir;
  std::map<std::string, std::string> daemon, users, levels;
};

gboolean reload_on_signal(gpointer data) {
  auto *r = static_cast<Reload *>(data);
  service_manager::notify("RELOADING=1");
  daemon_cfg::Config next;
  next.state_dir = r->state_dir;
  std::string message;
  if (!daemon_cfg::load(r->path, next, message)) {
    oplog::report(oplog::event::reload_refused, {}, message + "; the running settings stay");
  } else {
    std::map<std::string, std::string> daemon = group_of(r->path, "daemon");
    local_zone::set_refresh_interval(next.limits.timezone_refresh);
    std::string restart = changed_keys(r->daemon, daemon, "timezone_refresh");
    if (group_of(r->path, "users") != r->users || group_of(r->path, "levels") != r->levels)
      g_message("configuration reloaded: [users] and [levels] seed the first start only; the users are those of "
                "%s/users, changed over ONVIF",
                r->state_dir.c_str());
    if (!restart.empty())
      g_message("configuration reloaded; changed, taking effect at the next start:%s", restart.c_str());
    else
      g_message("configuration reloaded");
  }
  service_manager::notify("READY=1");
  return G_SOURCE_CONTINUE;
}

// A password of 24 letters and digits from the kernel's random source.
bool random_password(std::string &out) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  out.clear();
  while (out.size() < 24) {
    unsigned char bytes[32];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
      return false;
    // 62 * 4 = 248: bytes above it are dropped, so that every character is
    // equally likely.
    for (unsigned char b : bytes)
      if (b < 248 && out.size() < 24)
        out += alphabet[b % 62];
  }
  return true;
}

// A device that has no users of its own yet and no [users] in its
// configuration (the installed configuration names none) gets one
// administrator, "admin", whose password is made up once and kept for the
// operator in initial-password beside the users file, readable by the
// daemon's user only. The password is never logged.
bool first_administrator(daemon_cfg::Config &config, std::string &error) {
  if (!config.users.empty() || g_file_test((config.state_dir + "/users").c_str(), G_FILE_TEST_EXISTS))
    return true;
  const std::string path = config.state_dir + "/initial-password";
  std::string password;
  bool missing = false;
  if (atomic_file::read(path, password, missing, error)) {
    password = password.substr(0, password.find('\n'));
  } else {
    if (!missing)
      return false;
    if (!random_password(password)) {
      error = std::string("cannot make a password for the first administrator: ") + g_strerror(errno);
      return false;
    }
    if (!atomic_file::replace(path, password + "\n", error))
      return false;
  }
  if (password.empty()) {
    error = path + " is empty; remove it to have a new password made";
    return false;
  }
  config.users["admin"] = password;
  config.levels["admin"] = policy::user_level::administrator;
  g_message("no users yet: the administrator \"admin\" is created; its password is in %s", path.c_str());
  return true;
}

// The address as it stands in a URL: an IPv6 address in brackets.
std::string url_host(const std::string &address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Serves until SIGINT or SIGTERM: 0 after a clean stop, 1 when the start
// failed, 2 for a wrong --port.
int run_daemon(const char *config_path, const char *address, int port) {
  daemon_cfg::Config config;
  // The state directory that systemd made for the unit (StateDirectory=),
  // unless the configuration names one.
  if (const char *state = g_getenv("STATE_DIRECTORY"); state != nullptr && g_path_is_absolute(state))
    config.state_dir = std::string(state).substr(0, std::string(state).find(':'));
  std::string message;
  if (!daemon_cfg::load(config_path, config, message))
    return start_failed(message);
  Reload reload{config_path, config.state_dir, group_of(config_path, "daemon"), group_of(config_path, "users"),
                group_of(config_path, "levels")};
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
  guint sighup = g_unix_signal_add(SIGHUP, reload_on_signal, &reload);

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
  if (g_mkdir_with_parents(config.state_dir.c_str(), 0700) != 0)
    return start_failed("cannot create the state directory " + config.state_dir + ": " + g_strerror(errno));
  // Beside them, its configurable scopes and discovery mode.
  if (!scopes::load(config.state_dir, message) || !discovery::load_mode(config.state_dir, message) ||
      !first_administrator(config, message))
    return start_failed(message);
  device::set_factory_users(daemon_cfg::seed_users(config));
  std::shared_ptr<users::Store> store =
      users::Store::open(config.state_dir + "/users", daemon_cfg::seed_users(config), users::Limits(), message);
  if (store == nullptr)
    return start_failed(message);
  server::Server server(config, nullptr, store);
  if (!device::start_hashing_algorithms(config.state_dir, message) || !server.bind(message))
    return start_failed(message);
  discovery::configure({config.discovery, config.address, server.port(), config.discovery_rate});
  server.start();
  // How many loops serve (one per usable processor unless `loops` says).
  g_message("%u event loops", server.loops());
  std::string base_url = "http://" + url_host(config.address) + ":" + std::to_string(server.port());
  services::start(base_url);
  // Discovery (started with the server) says Hello once the services are
  // registered, and Bye when the server stops, before they go.
  discovery::announce();
  // The one line on stdout: where the device service is, for scripts.
  g_print("serving %s/onvif/device_service\n", base_url.c_str());
  fflush(stdout);
  service_manager::notify("READY=1\nSTATUS=serving " + base_url + "/onvif/device_service");
  // The watchdog is fed from the main loop, twice in each interval.
  guint watchdog = 0;
  if (guint64 interval = service_manager::watchdog_interval_us(); interval > 0)
    watchdog = g_timeout_add(static_cast<guint>(MAX(interval / 2000, 1)), feed_watchdog, nullptr);

  // The main loop runs the library's main-loop commands and the signals.
  g_main_loop_run(loop);

  g_message("stopping");
  if (watchdog != 0)
    g_source_remove(watchdog);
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
  services::stop();
  // The last of the daemon's threads: the camera's link.
  camera::link::stop();
  g_source_remove(sigint);
  g_source_remove(sigterm);
  g_source_remove(sighup);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  g_autofree gchar *config_path = nullptr;
  g_autofree gchar *address = nullptr;
  gint port = -1;
  gboolean list_operations = FALSE;
  gboolean list_services = FALSE;
  gboolean print_config = FALSE;
  GOptionEntry entries[] = {
      {"config", 'c', 0, G_OPTION_ARG_FILENAME, &config_path, "Configuration key file (required)", "FILE"},
      {"address", 'a', 0, G_OPTION_ARG_STRING, &address, "Address to listen on (default 127.0.0.1)", "ADDR"},
      {"port", 'p', 0, G_OPTION_ARG_INT, &port, "Port to listen on, 0 for any free port", "PORT"},
      {"operations", 0, 0, G_OPTION_ARG_NONE, &list_operations,
       "Print every operation of the services' WSDLs (namespace, name, access class, served or not-served, "
       "tab-separated) and exit",
       nullptr},
      {"print-config", 0, 0, G_OPTION_ARG_NONE, &print_config,
       "Print a configuration file with every key commented out at its default, with its range and what it is for, "
       "and the device's fixed limits; then exit",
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
  if (print_config) {
    g_print("%s", config_keys::describe().c_str());
    return 0;
  }
  if (config_path == nullptr) {
    g_printerr("--config FILE is required\n");
    return 2;
  }
  // What the standard library throws (no memory, above all) ends the
  // daemon with a line, not with an exception out of main.
  try {
    return run_daemon(config_path, address, port);
  } catch (const std::exception &e) {
    g_printerr("kiv-onvif-daemon: %s\n", e.what());
  } catch (...) {
    g_printerr("kiv-onvif-daemon: stopped by an exception\n");
  }
  return 1;
}
