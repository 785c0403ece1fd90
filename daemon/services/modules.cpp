// SPDX-License-Identifier: LGPL-2.1-or-later
#include "modules.h"

#include <glib.h>

#include "holders.h"
#include "camera_params.h"
#include "kivutil.h"
#include "onvifdH.h"

namespace modules {
namespace {

// Registers the device, media and device I/O services and builds the capability documents they are
// registered with. The rows of the table all tie a namespace to its configuration file, its path
// and the function that writes its document. start stores the base address and port here, then
// registers one init function per row; each of those later joins the base address with its row's
// path. A document is made on demand: document opens a context, has a builder such as
// device_capabilities fill a record in it and returns the serialized text. stop unregisters by the
// file names of the same table.
std::string base;
int port = 0;

// The memory comes zeroed, so pointers a builder never sets are null. It is meant for plain
// records, as no constructor runs.
template <typename T>
T *context_new(struct soap *soap) {
  return static_cast<T *>(xsoap_malloc0(soap, sizeof(T)));
}

// Optional values are pointers in these records, so even a plain true needs memory in the context.
// Null means out of memory, and number follows the same rule.
bool *flag(struct soap *soap, bool value) {
  bool *b = context_new<bool>(soap);
  if (b != nullptr)
    *b = value;
  return b;
}

int *number(struct soap *soap, int value) {
  int *n = context_new<int>(soap);
  if (n != nullptr)
    *n = value;
  return n;
}

// One capability document: the record built in a context of its own and
// written as element tag with prefix bound to uri.
template <typename T, T *(*Build)(struct soap *), void (*Serialize)(struct soap *, const T *),
          int (*Put)(struct soap *, const T *, const char *, const char *)>
char *document(const char *prefix, const char *uri, const char *tag) {
  // The context owns the record and all its parts and is freed on every return from here. The text
  // is returned after that point, so it must not be allocated in this context.
  kiv::soap_unique context(xsoap_new());
  struct soap *soap = context.get();
  if (soap == nullptr)
    return nullptr;
  char *text = nullptr;
  // The serializer sees the record only as const void *. The lambdas cast it back to T, the type
  // Build returned, so the template arguments must all belong to one record type. If Build fails,
  // text stays null and the caller gets null.
  if (const T *object = Build(soap); object != nullptr)
    text = kiv_serialize_capabilities(
        prefix, uri, object, tag, [](struct soap *s, const void *o) { Serialize(s, static_cast<const T *>(o)); },
        [](struct soap *s, const void *o, const char *t, const char *type) {
          return Put(s, static_cast<const T *>(o), t, type);
        });
  return text;
}

char *device_document() {
  return document<tds__DeviceServiceCapabilities, device_capabilities, soap_serialize_tds__DeviceServiceCapabilities,
                  soap_put_tds__DeviceServiceCapabilities>("tds", device_ns, "tds:Capabilities");
}

char *media_document() {
  return document<trt__Capabilities, media_capabilities, soap_serialize_trt__Capabilities, soap_put_trt__Capabilities>(
      "trt", media_ns, "trt:Capabilities");
}

char *deviceio_document() {
  return document<tmd__Capabilities, deviceio_capabilities, soap_serialize_tmd__Capabilities, soap_put_tmd__Capabilities>(
      "tmd", deviceio_ns, "tmd:Capabilities");
}

struct Module {
  const char *ns;
  const char *file;
  const char *(*path)();
  kiv_capabilities_func capabilities;
};

const char *device_path() { return kiv_util_device_xaddr_path(); }
const char *services_path() { return kiv_util_media_xaddr_path(); }

// Device I/O shares the services path with media.
const Module all[] = {
    {device_ns, "device.conf", device_path, device_document},
    {media_ns, "media.conf", services_path, media_document},
    {deviceio_ns, "deviceio.conf", services_path, deviceio_document},
};

// The init function of module I, as the library's init list wants it.
template <size_t I>
void init_module() {
  // The init function takes no arguments, so the row's index is a template argument and each row
  // has a function of its own.
  const Module &m = all[I];
  // The two parts are joined with nothing between them, so the path must bring its own separator
  // if the base address does not end in one.
  std::string xaddr = base + m.path();
  kiv_services_register_service(m.ns, xaddr.c_str(), xaddr.c_str(), m.capabilities, 2, 60, m.file);
}

} // namespace

tds__DeviceServiceCapabilities *device_capabilities(struct soap *soap) {
  auto *caps = context_new<tds__DeviceServiceCapabilities>(soap);
  auto *network = context_new<tds__NetworkCapabilities>(soap);
  auto *security = context_new<tds__SecurityCapabilities>(soap);
  auto *system = context_new<tds__SystemCapabilities>(soap);
  auto *misc = context_new<tds__MiscCapabilities>(soap);
  bool *yes = flag(soap, true), *no = flag(soap, false);
  // One test covers all the allocations. Parts that did succeed are not released here; they belong
  // to the context.
  if (caps == nullptr || network == nullptr || security == nullptr || system == nullptr || misc == nullptr ||
      yes == nullptr || no == nullptr)
    return nullptr;
  security->UsernameToken = yes;
  security->HttpDigest = no;
  system->DiscoveryResolve = no;
  system->FirmwareUpgrade = no;
  // misc and network are attached with no field set, so they appear in the record without stating
  // anything.
  caps->tds__Misc = misc;
  caps->tds__Network = network;
  caps->tds__Security = security;
  caps->tds__System = system;
  return caps;
}

// The profile capabilities are attached but left unset, in contrast to media2, which states a
// maximum and the supported configurations.
trt__Capabilities *media_capabilities(struct soap *soap) {
  auto *caps = context_new<trt__Capabilities>(soap);
  auto *profiles = context_new<trt__ProfileCapabilities>(soap);
  auto *streaming = context_new<trt__StreamingCapabilities>(soap);
  bool *yes = flag(soap, true), *no = flag(soap, false);
  if (caps == nullptr || profiles == nullptr || streaming == nullptr || yes == nullptr || no == nullptr)
    return nullptr;
  streaming->RTPMulticast = no;
  streaming->RTP_USCORETCP = yes;
  streaming->RTP_USCORERTSP_USCORETCP = yes;
  caps->trt__ProfileCapabilities = profiles;
  caps->trt__StreamingCapabilities = streaming;
  // No snapshot address is served.
  caps->SnapshotUri = no;
  return caps;
}

// Reads the counts from the device each time it is called, so a document built later can differ
// from an earlier one.
tmd__Capabilities *deviceio_capabilities(struct soap *soap) {
  auto *caps = context_new<tmd__Capabilities>(soap);
  if (caps == nullptr)
    return nullptr;
  g_autofree gchar *sources_text = kiv_util_get_parameter("root.ImageSource.NbrOfSources");
  int sources = 0;
  // Text that parse_int does not accept for the bounds 0 to 64 counts as no video source. Setting
  // sources again makes that certain whatever the failed call left in it.
  if (!camera::parse_int(sources_text, 0, 64, &sources))
    sources = 0;
  caps->VideoSources = number(soap, sources);
  caps->VideoOutputs = number(soap, 0);
  // Audio is reported as one source or none, depending on whether the audio service is disabled;
  // the number of inputs is not counted.
  caps->AudioSources = number(soap, kiv_util_audio_service_disabled() ? 0 : 1);
  caps->AudioOutputs = number(soap, 0);
  caps->RelayOutputs = number(soap, kiv_get_number_of_relay_outputs());
  caps->DigitalInputs = number(soap, kiv_get_number_of_digital_inputs());
  caps->DigitalInputOptions = flag(soap, true);
  // The values are stored before they are tested. That is fine because a failed allocation leaves
  // only a null pointer in a record that is then given up.
  if (caps->VideoSources == nullptr || caps->VideoOutputs == nullptr || caps->AudioSources == nullptr ||
      caps->AudioOutputs == nullptr || caps->RelayOutputs == nullptr || caps->DigitalInputs == nullptr ||
      caps->DigitalInputOptions == nullptr)
    return nullptr;
  return caps;
}

// 0 before start has run, and also when the base address named no port.
int http_port() { return port; }

void start(const std::string &base_url) {
  // Must be set before the init functions run, as each reads it to build its service address.
  base = base_url;
  size_t colon = base_url.rfind(':');
  // Takes the digits after the last colon: an address ending in ":8080" gives 8080. If the only
  // colon is the one after the scheme, atoi meets a slash first and gives 0, the same as for no
  // colon at all.
  port = colon != std::string::npos ? atoi(base_url.c_str() + colon + 1) : 0;
  // One line for each row of the table. The index must be a constant, so this cannot be a loop,
  // and a new row needs a line here; stop finds it without a change.
  kiv_services_register_init(init_module<0>);
  kiv_services_register_init(init_module<1>);
  kiv_services_register_init(init_module<2>);
  kiv_services_call_init();
}

// Goes through the table and so covers exactly the file names start registered. The stored address
// and port are kept.
void stop() {
  for (const Module &m : all)
    kiv_services_unregister_service(m.file);
}

} // namespace modules
