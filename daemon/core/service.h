/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the core knows of a service: its namespace, where it is served, its
// registration with the library, the operations its WSDL defines (with the
// access class of each and whether the daemon serves it) and its
// capabilities. Each service folder defines one descriptor; the list of them
// (services/services.cpp) is all the core reads.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct soap;
struct tt__Capabilities;

namespace kivd::core {

// The access classes of the ONVIF core document's default access
// policy, from the least to the most demanding for reading, then writing.
enum class access_class : unsigned char {
  pre_auth,
  read_system,
  read_system_sensitive,
  read_system_secret,
  write_system,
  unrecoverable,
  read_media,
  actuate,
};

// Where an operation is served.
enum class runs : unsigned char {
  // On a worker: it may wait on a blocking call (a call to the camera, a
  // main-loop command, a reboot).
  on_worker,
  // On the event loop that read it: it never waits.
  on_loop,
  // It reads the camera model alone: on the event loop while the model
  // holds the camera's current values, else on a worker (where the model
  // asks the camera).
  from_model,
};

// One operation of a service's WSDL, by the local name of its request
// element. Until its row says otherwise an operation needs an administrator.
struct operation {
  std::string_view name;
  access_class access = access_class::unrecoverable;
  bool served = false; // false: defined, not implemented (ActionNotSupported)
  runs where = runs::on_worker;
  // The namespace of its request element when it is not its service's (the
  // WS-BaseNotification operations of the event service); nullptr: the
  // service's.
  const char *element_ns = nullptr;
};

// An HTTP route a service serves beside its operations: a request of
// method for path, where a path ending in '/' names one item below it (no
// further '/'). It goes through the same access step as the operations,
// for its access class. Its answer may block (it may ask the camera), so a
// worker serves it.
struct route {
  std::string_view method; // "GET"
  std::string_view path;   // "/onvif/snapshot/"
  access_class access;
  // The whole HTTP answer for the item (percent-encoded as it came), with
  // "Connection: close" when close is set.
  std::string (*answer)(const std::string &item, bool close);
};

// One served service, as its folder describes it (services/<name>/service.cpp).
struct service {
  const char *name;                           // recorded on each of its requests ("device")
  const char *ns;                             // its WSDL's namespace
  const char *file;                           // its registration file in the library's run directory
  const char *(*xaddr_path)();                // the path it is served at ("/onvif/device_service")
  std::span<const operation> (*operations)(); // its WSDL's operations, sorted by name
  char *(*capabilities)();                    // its capability document for GetServices (g_free); nullptr: none
  // Its part of the device's GetCapabilities: the category that asks for it
  // (the enumeration's name, "Media"; nullptr: asked for by All only) and
  // the function that fills it into caps, with the address the client
  // reaches the service at. SOAP_OK or a gSOAP error code.
  const char *category;
  int (*capabilities_part)(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);
  // The type scopes of a device that serves it (GetScopes, discovery).
  std::span<const char *const> type_scopes;
  // Whether the camera has what the service serves, asked once at start
  // (it may read the camera's parameters); a service without it is not
  // registered and none of its operations is served. nullptr: always.
  bool (*available)() = nullptr;
  // Its HTTP routes.
  std::span<const route> routes = {};
  // Where RTSP tunnelled in HTTP on the web service's port is relayed to:
  // sets port to that of the camera's RTSP server on this host, false when
  // there is none to reach now. Called on an event loop: it never blocks.
  // nullptr: the service streams nothing.
  bool (*rtsp_port)(int &port) = nullptr;
  // What the service runs beside its requests (its threads): start is
  // called by the server before the first request is served, stop after
  // the last one has been answered, and returns once every thread start
  // began has been joined. nullptr: nothing to run.
  void (*start)() = nullptr;
  void (*stop)() = nullptr;
};

// The served services (services/services.cpp), in the order they are
// registered.
std::span<const service *const> services();
// The served service with namespace ns, or nullptr (also for a service the
// camera does not have).
const service *find_service(std::string_view ns);

// Starts what each service of list runs beside its requests, in the list's
// order.
void start_services(std::span<const service *const> list);
// Stops them, in the reverse order.
void stop_services(std::span<const service *const> list);

} // namespace kivd::core
