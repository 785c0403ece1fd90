/*
 * Ties the device, media and device I/O services to the library's registry and builds the
 * capability documents of the first two. A table drives registration: start stores the base
 * address, hands the library one init function per row and then has it call them, and each joins
 * that address to its row's path. The address is shared state, so it has to be set before the init
 * functions run.
 */
#include "modules.h"

#include <glib.h>

#include "kivutil.h"
#include "onvifdH.h"

namespace modules {
namespace {

std::string base;

struct Module {
  const char *ns;
  const char *file;
  const char *(*path)();
  // Null in the device I/O row, which registers no capability function.
  kiv_capabilities_func capabilities;
};

const char *device_path() { return kiv_util_device_xaddr_path(); }
const char *services_path() { return kiv_util_media_xaddr_path(); }

// Device I/O shares the services path with media.
const Module all[] = {
    {device_ns, "device.conf", device_path, device_capabilities},
    {media_ns, "media.conf", services_path, media_capabilities},
    {deviceio_ns, "deviceio.conf", services_path, nullptr},
};

// The init function of module I, as the library's init list wants it.
template <size_t I>
void init_module() {
  // The row index is a template argument because init functions take no parameters: init_module<1>
  // is bound to the media row.
  const Module &m = all[I];
  std::string xaddr = base + m.path();
  kiv_services_register_service(m.ns, xaddr.c_str(), xaddr.c_str(), m.capabilities, 2, 60, m.file);
}

template <typename T, void (*Serialize)(struct soap *, const T *), int (*Put)(struct soap *, const T *, const char *, const char *)>
char *serialize(const char *prefix, const char *uri, const T &object, const char *tag) {
  // Serialize and Put are template arguments, so neither lambda captures anything and both can
  // convert to plain function pointers.
  return kiv_serialize_capabilities(
      prefix, uri, &object, tag,
      [](struct soap *soap, const void *o) { Serialize(soap, static_cast<const T *>(o)); },
      [](struct soap *soap, const void *o, const char *t, const char *type) {
        return Put(soap, static_cast<const T *>(o), t, type);
      });
}

} // namespace

char *device_capabilities() {
  // The flags are held by pointer: &no states false, while a pointer left null by the = {} leaves
  // the attribute out.
  bool yes = true, no = false;
  tds__NetworkCapabilities network = {};
  tds__SecurityCapabilities security = {};
  security.UsernameToken = &yes;
  security.HttpDigest = &no;
  tds__SystemCapabilities system = {};
  system.DiscoveryResolve = &no;
  system.FirmwareUpgrade = &no;
  tds__MiscCapabilities misc = {};
  tds__DeviceServiceCapabilities caps = {};
  caps.tds__Misc = &misc;
  caps.tds__Network = &network;
  caps.tds__Security = &security;
  caps.tds__System = &system;
  return serialize<tds__DeviceServiceCapabilities, soap_serialize_tds__DeviceServiceCapabilities,
                   soap_put_tds__DeviceServiceCapabilities>("tds", device_ns, caps, "tds:Capabilities");
}

char *media_capabilities() {
  bool yes = true, no = false;
  trt__ProfileCapabilities profiles = {};
  trt__StreamingCapabilities streaming = {};
  streaming.RTPMulticast = &no;
  streaming.RTP_USCORETCP = &yes;
  streaming.RTP_USCORERTSP_USCORETCP = &yes;
  trt__Capabilities caps = {};
  caps.trt__ProfileCapabilities = &profiles;
  caps.trt__StreamingCapabilities = &streaming;
  return serialize<trt__Capabilities, soap_serialize_trt__Capabilities, soap_put_trt__Capabilities>(
      "trt", media_ns, caps, "trt:Capabilities");
}

void start(const std::string &base_url) {
  base = base_url;
  // One call per table row: a fourth row would need init_module<3> here.
  kiv_services_register_init(init_module<0>);
  kiv_services_register_init(init_module<1>);
  kiv_services_register_init(init_module<2>);
  kiv_services_call_init();
}

void stop() {
  // The file name is the key for withdrawal, the same string that init_module passed last.
  for (const Module &m : all)
    kiv_services_unregister_service(m.file);
}

} // namespace modules
