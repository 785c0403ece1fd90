// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service at "/onvif/device_service".
#include <arpa/inet.h>
#include <glib.h>

#include <string>
#include <vector>

#include "holders.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "camera_params.h"
#include "modules.h"
#include "local_zone.h"
#include "relays.h"
#include "scopes.h"
#include "server.h"

namespace {

constexpr const char service_name[] = "device";

template <typename T>
T *context_new(struct soap *soap) {
  // Zeroing matters: pointers start null and counts start at 0, so a member that a handler never
  // sets is an absent one. The memory goes with the context, and nullptr means it is exhausted.
  return static_cast<T *>(xsoap_malloc0(soap, sizeof(T)));
}

// Reads the fields in the zone that t itself carries, so the same code gives the UTC and the local
// record. GLib counts months from 1, as the XML does, so no shift is needed.
struct tt__DateTime *date_time(struct soap *soap, GDateTime *t) {
  auto *dt = context_new<tt__DateTime>(soap);
  auto *time = context_new<tt__Time>(soap);
  auto *date = context_new<tt__Date>(soap);
  if (dt == nullptr || time == nullptr || date == nullptr)
    return nullptr;
  time->Hour = g_date_time_get_hour(t);
  time->Minute = g_date_time_get_minute(t);
  time->Second = g_date_time_get_second(t);
  date->Year = g_date_time_get_year(t);
  date->Month = g_date_time_get_month(t);
  date->Day = g_date_time_get_day_of_month(t);
  dt->Time = time;
  dt->Date = date;
  return dt;
}

// A POSIX TZ string for the local zone as it is now, e.g. "UTC0" or "CET-1".
gchar *posix_tz(GDateTime *local) {
  // The abbreviation belongs to local, so it is valid only while that object lives; the caller
  // frees the finished string, not this one.
  const gchar *abbrev = g_date_time_get_timezone_abbreviation(local);
  gint64 offset = g_date_time_get_utc_offset(local) / G_USEC_PER_SEC;
  // An unquoted POSIX zone name needs at least three letters and nothing else. A zone abbreviated
  // "+03" fails the test and is written under the quoted name "<LT>".
  gboolean letters = abbrev != nullptr && strlen(abbrev) >= 3;
  for (const gchar *c = abbrev; letters && *c != '\0'; c++)
    letters = g_ascii_isalpha(*c);
  // POSIX counts hours west of Greenwich as positive.
  gint64 west = -offset;
  GString *tz = g_string_new(letters ? abbrev : "<LT>");
  // The sign is written apart from the magnitude because whole hours would lose it: half an hour
  // east is -1800, and -1800 / 3600 is 0. For IST, 19800 seconds east, west is -19800, which gives
  // "IST-5" here and ":30" below.
  g_string_append_printf(tz, "%s%" G_GINT64_FORMAT, west < 0 ? "-" : "", ABS(west) / 3600);
  // Whole-hour zones end after the hour; for others the remainder is written as two-digit minutes,
  // and seconds left over are dropped.
  if (ABS(west) % 3600 != 0)
    g_string_append_printf(tz, ":%02" G_GINT64_FORMAT, (ABS(west) % 3600) / 60);
  return g_string_free(tz, FALSE);
}

} // namespace

// Passes open = true, so it answers without credentials. A client with a wrong clock needs the
// device's time before it can make a WS-Security timestamp that will be accepted.
int __tds__GetSystemDateAndTime(struct soap *soap, struct _tds__GetSystemDateAndTime *,
                                struct _tds__GetSystemDateAndTimeResponse *response) {
  if (int rc = server::begin_operation(soap, service_name, true); rc != SOAP_OK)
    return rc;
  g_autoptr(GDateTime) utc = g_date_time_new_now_utc();
  g_autoptr(GTimeZone) here = local_zone::get();
  // Converted from the same instant as the UTC time, not read from the clock again, so the two
  // records cannot differ by a second.
  g_autoptr(GDateTime) local = g_date_time_to_timezone(utc, here);
  auto *sdt = context_new<tt__SystemDateTime>(soap);
  auto *zone = context_new<tt__TimeZone>(soap);
  g_autofree gchar *tz = posix_tz(local);
  // The conditions run in order and stop at the first failure, so sdt and zone are known to be
  // there before they are written to. The zone string is copied because tz is freed on return.
  if (sdt == nullptr || zone == nullptr || (zone->TZ = xsoap_strdup(soap, tz)) == nullptr ||
      (sdt->UTCDateTime = date_time(soap, utc)) == nullptr || (sdt->LocalDateTime = date_time(soap, local)) == nullptr)
    return soap->error = SOAP_EOM;
  sdt->DateTimeType = tt__SetDateTimeType__Manual;
  // The zone string holds only the present offset and no changeover rule, so this flag is what
  // tells a client that the offset includes summer time.
  sdt->DaylightSavings = g_date_time_is_daylight_savings(local);
  sdt->TimeZone = zone;
  response->SystemDateAndTime = sdt;
  return SOAP_OK;
}

namespace {

// The registered services, from the library's registry; the records go
// with the list.
using ServiceList = kiv::service_list;

// The registered address rebased onto the address the client used, so that
// a client behind another name for the device can follow it.
char *client_xaddr(struct soap *soap, const char *registered) {
  const char *path = registered != nullptr ? strstr(registered, "://") : nullptr;
  path = path != nullptr ? strchr(path + 3, '/') : nullptr;
  // Frees the GLib string on return; the caller receives a copy that lasts as long as the
  // request's context, or nullptr when there is no memory for it.
  g_autofree gchar *url = kiv_util_build_http_url(soap, path != nullptr ? path : "/");
  return xsoap_strdup(soap, url);
}

} // namespace

// Turns each registry record into a tds__Service. As in the other handlers here, begin_operation
// comes before any work, and its code is returned unchanged, since the fault is already in the
// context.
int __tds__GetServices(struct soap *soap, struct _tds__GetServices *request, struct _tds__GetServicesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  ServiceList services;
  // IncludeCapability goes to the registry, and the loop below relies only on whether a record has
  // a document, not on the flag.
  kiv_services_get_services(services.array(), request->IncludeCapability);
  // One record more than needed, so that an empty registry does not ask for zero bytes, whose
  // nullptr would look like exhausted memory. The spare one is not counted in __sizeService.
  auto *list = static_cast<tds__Service *>(xsoap_malloc0(soap, sizeof(tds__Service) * (services.size() + 1)));
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  for (guint i = 0; i < services.size(); i++) {
    const kiv_service_record *r = services[i];
    tds__Service &s = list[i];
    // The records go away with services on return, before gSOAP writes the answer, so namespace,
    // address and document are all copied into the context.
    s.Namespace = xsoap_strdup(soap, r->service_namespace);
    s.XAddr = client_xaddr(soap, r->onvif_xaddr);
    s.Version = context_new<tt__OnvifVersion>(soap);
    if (s.Namespace == nullptr || s.XAddr == nullptr || s.Version == nullptr)
      return soap->error = SOAP_EOM;
    s.Version->Major = r->ver_major;
    s.Version->Minor = r->ver_minor;
    // Without a document the member stays null and the element is left out.
    if (r->capabilities != nullptr) {
      s.Capabilities = context_new<_tds__Service_Capabilities>(soap);
      if (s.Capabilities == nullptr || (s.Capabilities->__any = xsoap_strdup(soap, r->capabilities)) == nullptr)
        return soap->error = SOAP_EOM;
    }
  }
  response->__sizeService = static_cast<int>(services.size());
  response->Service = list;
  return SOAP_OK;
}

int __tds__GetServiceCapabilities(struct soap *soap, struct _tds__GetServiceCapabilities *,
                                  struct _tds__GetServiceCapabilitiesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The record is built in this request's context, and a nullptr from the builder is reported as
  // exhausted memory.
  if ((response->Capabilities = modules::device_capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

namespace {

// For optional integers, which gSOAP reads through a pointer: null leaves the element out, while a
// pointer to 0 writes a 0. Callers must therefore check the result, or a failed allocation would
// look like an absent value.
int *context_int(struct soap *soap, int value) {
  int *n = context_new<int>(soap);
  if (n != nullptr)
    *n = value;
  return n;
}

// The I/O counts of GetCapabilities (Device.IO and Extension.DeviceIO),
// the same as the device I/O service's own capabilities.
bool add_io(struct soap *soap, tt__Capabilities *caps, const kiv_service_record *deviceio, bool want_device) {
  // Both places take their numbers from this one record, so they cannot disagree within an answer.
  const tmd__Capabilities *counts = modules::deviceio_capabilities(soap);
  if (counts == nullptr)
    return false;
  // Device is filled in by the caller beforehand, so this must run after the registry lookup
  // there.
  if (caps->Device != nullptr && want_device) {
    auto *io = context_new<tt__IOCapabilities>(soap);
    if (io == nullptr)
      return false;
    // These members are pointers and are shared with counts, not copied; both records live in the
    // same context, so neither outlives the other.
    io->InputConnectors = counts->DigitalInputs;
    io->RelayOutputs = counts->RelayOutputs;
    caps->Device->IO = io;
  }
  // The caller passes null unless All was asked and the service is registered; the extension is
  // then left out and the call still succeeds.
  if (deviceio != nullptr) {
    auto *ext = context_new<tt__CapabilitiesExtension>(soap);
    auto *dio = context_new<tt__DeviceIOCapabilities>(soap);
    if (ext == nullptr || dio == nullptr || (dio->XAddr = client_xaddr(soap, deviceio->onvif_xaddr)) == nullptr)
      return false;
    // Here the counts are plain integers, so the pointers are followed. deviceio_capabilities must
    // set all five, or this would read through null.
    dio->VideoSources = *counts->VideoSources;
    dio->VideoOutputs = *counts->VideoOutputs;
    dio->AudioSources = *counts->AudioSources;
    dio->AudioOutputs = *counts->AudioOutputs;
    dio->RelayOutputs = *counts->RelayOutputs;
    ext->DeviceIO = dio;
    caps->Extension = ext;
  }
  return true;
}

} // namespace

int __tds__GetCapabilities(struct soap *soap, struct _tds__GetCapabilities *request,
                           struct _tds__GetCapabilitiesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  bool all = request->__sizeCategory == 0;
  // An empty category list wants everything. Otherwise each entry can only switch a flag on, so
  // duplicates and order make no difference: Media alone leaves want_device false, and Device.IO
  // is then not built.
  bool want_device = all, want_media = all;
  for (int i = 0; i < request->__sizeCategory; i++) {
    switch (request->Category[i]) {
    case tt__CapabilityCategory__All: all = want_device = want_media = true; break;
    case tt__CapabilityCategory__Device: want_device = true; break;
    case tt__CapabilityCategory__Media: want_media = true; break;
    default:
      // Analytics, events, imaging and PTZ are not served here.
      soap_fault_device_management(soap, ONVIF_FAULT_DM_NO_SUCH_SERVICE, nullptr);
      return SOAP_FAULT;
    }
  }
  ServiceList services;
  kiv_services_get_services(services.array(), FALSE);
  auto *caps = context_new<tt__Capabilities>(soap);
  if (caps == nullptr)
    return soap->error = SOAP_EOM;
  // A service that is not registered leaves its member null here and is not refused yet; the check
  // after both lookups tells that apart from one that was not asked for.
  if (const kiv_service_record *r = services.find(modules::device_ns); r != nullptr && want_device) {
    caps->Device = context_new<tt__DeviceCapabilities>(soap);
    if (caps->Device == nullptr || (caps->Device->XAddr = client_xaddr(soap, r->onvif_xaddr)) == nullptr)
      return soap->error = SOAP_EOM;
  }
  if (const kiv_service_record *r = services.find(modules::media_ns); r != nullptr && want_media) {
    caps->Media = context_new<tt__MediaCapabilities>(soap);
    auto *streaming = context_new<tt__RealTimeStreamingCapabilities>(soap);
    // Two shared values for the optional flags: one is set to true below, the other keeps the
    // false it got from zeroing.
    auto *yes = context_new<bool>(soap);
    auto *no = context_new<bool>(soap);
    if (caps->Media == nullptr || streaming == nullptr || yes == nullptr || no == nullptr ||
        (caps->Media->XAddr = client_xaddr(soap, r->onvif_xaddr)) == nullptr)
      return soap->error = SOAP_EOM;
    *yes = true;
    streaming->RTPMulticast = no;
    streaming->RTP_USCORETCP = yes;
    // _USCORE is how gSOAP writes an underscore in a C name, so this is the element RTP_RTSP_TCP.
    streaming->RTP_USCORERTSP_USCORETCP = yes;
    caps->Media->StreamingCapabilities = streaming;
  }
  // Each service that is wanted must have been found. Media alone passes without a device record,
  // but All is refused if either of the two is missing, rather than answered in part.
  if ((want_device && caps->Device == nullptr) || (want_media && caps->Media == nullptr) ||
      (caps->Device == nullptr && caps->Media == nullptr)) {
    // A category asked for whose service is not registered.
    soap_fault_device_management(soap, ONVIF_FAULT_DM_NO_SUCH_SERVICE, nullptr);
    return SOAP_FAULT;
  }
  // The device I/O service has no category of its own: it comes with All.
  if ((want_device || all) && !add_io(soap, caps, all ? services.find(modules::deviceio_ns) : nullptr, want_device))
    return soap->error = SOAP_EOM;
  response->Capabilities = caps;
  return SOAP_OK;
}

namespace {

// The device parameters behind GetDeviceInformation and the host name.
constexpr const char param_manufacturer[] = "root.Brand.Brand";
// Each of these names is used to ask for the value and again to find it in the reply, so both uses
// must share the constant.
constexpr const char param_model[] = "root.Brand.ProdNbr";
constexpr const char param_firmware[] = "root.Properties.Firmware.Version";
constexpr const char param_serial[] = "root.Properties.System.SerialNumber";
constexpr const char param_hardware[] = "root.Properties.System.HardwareID";
constexpr const char param_hostname[] = "root.Network.HostName";

// Seconds between the SystemReboot answer and the reboot.
constexpr gulong reboot_delay_s = 5;

// The value of name in an a{ss} reply of the parameter service, copied
// into the context; "" when the device has no such parameter.
char *value_of(struct soap *soap, GVariant *values, const char *name) {
  // "&s" lends a pointer into the variant instead of a copy, so the string is duplicated before
  // the variant is released. The parameter service's "Param Not Available" text is treated like a
  // missing entry; nullptr is thus left to mean only that memory ran out.
  const gchar *value = nullptr;
  if (!g_variant_lookup(values, name, "&s", &value) || g_strcmp0(value, "Param Not Available") == 0)
    value = "";
  return xsoap_strdup(soap, value);
}

} // namespace

int __tds__GetDeviceInformation(struct soap *soap, struct _tds__GetDeviceInformation *,
                                struct _tds__GetDeviceInformationResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // One round trip to the parameter service for all five.
  const gchar *const names[] = {param_manufacturer, param_model, param_firmware, param_serial, param_hardware, nullptr};
  // The list ends with nullptr, which marks its length; a new parameter goes before it.
  g_autoptr(GVariant) values = kiv_util_get_parameters(names);
  // The type is checked first because the lookups in value_of need a dictionary of strings; any
  // other reply is a fault, not a set of empty fields.
  if (values == nullptr || !g_variant_is_of_type(values, G_VARIANT_TYPE("a{ss}"))) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The device information cannot be read");
    return SOAP_FAULT;
  }
  response->Manufacturer = value_of(soap, values, param_manufacturer);
  response->Model = value_of(soap, values, param_model);
  response->FirmwareVersion = value_of(soap, values, param_firmware);
  response->SerialNumber = value_of(soap, values, param_serial);
  response->HardwareId = value_of(soap, values, param_hardware);
  // A parameter the device lacks gives "", so these tests catch only failed copies.
  if (response->Manufacturer == nullptr || response->Model == nullptr || response->FirmwareVersion == nullptr ||
      response->SerialNumber == nullptr || response->HardwareId == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __tds__GetHostname(struct soap *soap, struct _tds__GetHostname *, struct _tds__GetHostnameResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  g_autofree gchar *name = kiv_util_get_parameter(param_hostname);
  // An unreadable parameter is reported as a fault, so a client cannot mistake it for an empty
  // host name.
  if (name == nullptr) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The host name cannot be read");
    return SOAP_FAULT;
  }
  auto *info = context_new<tt__HostnameInformation>(soap);
  if (info == nullptr || (info->Name = xsoap_strdup(soap, name)) == nullptr)
    return soap->error = SOAP_EOM;
  info->FromDHCP = false;
  response->HostnameInformation = info;
  return SOAP_OK;
}

int __tds__SetHostname(struct soap *soap, struct _tds__SetHostname *request, struct _tds__SetHostnameResponse *) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // Checked before anything is written, so a refused name leaves the parameter as it was. Both
  // calls report success as 0.
  if (kiv_validate_hostname(request->Name) != 0) {
    soap_fault_device_management(soap, ONVIF_FAULT_DM_INVALID_HOSTNAME, nullptr);
    return SOAP_FAULT;
  }
  if (kiv_util_set_parameter(param_hostname, request->Name) != 0) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The host name cannot be written");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

// Only schedules the reboot and returns, which leaves time for the response: the delay is 5
// seconds, passed as 5 * 1000000 microseconds. The message is made from the same constant, so the
// two stay in step.
int __tds__SystemReboot(struct soap *soap, struct _tds__SystemReboot *, struct _tds__SystemRebootResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The answer goes out before the device goes down.
  if (kiv_util_delay_reboot(reboot_delay_s * G_USEC_PER_SEC) != 0) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The reboot could not be scheduled");
    return SOAP_FAULT;
  }
  g_autofree gchar *message = g_strdup_printf("Rebooting in %lu seconds", reboot_delay_s);
  // The reboot is already scheduled at this point; running out of memory here changes the answer
  // but does not call it off.
  response->Message = xsoap_strdup(soap, message);
  return response->Message != nullptr ? SOAP_OK : (soap->error = SOAP_EOM);
}

int __tds__GetRelayOutputs(struct soap *soap, struct _tds__GetRelayOutputs *,
                           struct _tds__GetRelayOutputsResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // relays::list fills both the count and the array in the response, and its result is the
  // handler's own, as with the two relay operations below.
  return relays::list(soap, &response->__sizeRelayOutputs, &response->RelayOutputs);
}

int __tds__SetRelayOutputSettings(struct soap *soap, struct _tds__SetRelayOutputSettings *request,
                                  struct _tds__SetRelayOutputSettingsResponse *) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  return relays::configure(soap, request->RelayOutputToken, request->Properties);
}

int __tds__SetRelayOutputState(struct soap *soap, struct _tds__SetRelayOutputState *request,
                               struct _tds__SetRelayOutputStateResponse *) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The two-valued XML state becomes a bool: active is true, and anything else counts as inactive.
  return relays::set_state(soap, request->RelayOutputToken, request->LogicalState == tt__RelayLogicalState__active);
}

int __tds__GetScopes(struct soap *soap, struct _tds__GetScopes *, struct _tds__GetScopesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The strings belong to this vector, which is gone before the response is written, so each is
  // copied into the context below.
  std::vector<std::string> items;
  if (!scopes::current(items)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The scopes cannot be read");
    return SOAP_FAULT;
  }
  // The extra element keeps the size above zero when there are no scopes; only items.size() of
  // them are reported.
  auto *list = static_cast<tt__Scope *>(xsoap_malloc0(soap, sizeof(tt__Scope) * (items.size() + 1)));
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < items.size(); i++) {
    // None of them can be changed through this daemon.
    list[i].ScopeDef = tt__ScopeDefinition__Fixed;
    if ((list[i].ScopeItem = xsoap_strdup(soap, items[i].c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  }
  response->__sizeScopes = static_cast<int>(items.size());
  response->Scopes = list;
  return SOAP_OK;
}

namespace {

// The camera's network settings: its one interface, how it gets its
// addresses, its resolver, gateway, time servers and RTSP server.
constexpr const char param_interface[] = "root.Network.InterfaceName";
constexpr const char param_mac[] = "root.Network.MACAddress";
constexpr const char param_address[] = "root.Network.IPAddress";
constexpr const char param_netmask[] = "root.Network.SubnetMask";
constexpr const char param_boot_proto[] = "root.Network.BootProto";
constexpr const char param_gateway[] = "root.Network.DefaultRouter";
constexpr const char param_dns1[] = "root.Network.DNSServer1";
constexpr const char param_dns2[] = "root.Network.DNSServer2";
constexpr const char param_domain[] = "root.Network.DomainName";
constexpr const char param_ntp_server[] = "root.Time.NTP.Server";
constexpr const char param_ntp_dhcp[] = "root.Time.ObtainFromDHCP";
constexpr const char param_rtsp_enabled[] = "root.Network.RTSP.Enabled";
constexpr const char param_rtsp_port[] = "root.Network.RTSP.Port";

// The shared refusal of the network readers. It returns the code for the handler to pass on, so a
// call to it belongs in a return statement.
int network_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The network settings cannot be read");
  return SOAP_FAULT;
}

// The case of the value is ignored; anything other than "dhcp" counts as manual addressing.
bool from_dhcp(const camera::Values &v) { return g_ascii_strcasecmp(v.text(param_boot_proto), "dhcp") == 0; }

// inet_pton gives 1 only for a complete dotted address and must not be handed null, so an unset
// parameter is ruled out first. Callers can pass what they read without a test of their own.
bool is_ipv4(const char *text) {
  struct in_addr a;
  return text != nullptr && inet_pton(AF_INET, text, &a) == 1;
}

// Callers try is_ipv4 first and this one second; text that fails both is not a numeric address.
bool is_ipv6(const char *text) {
  struct in6_addr a;
  return text != nullptr && inet_pton(AF_INET6, text, &a) == 1;
}

// Asks for at least one element, so an empty list still gets a valid pointer and nullptr means
// only that memory ran out. The count reported must come from the caller, not from the size
// allocated.
template <typename T>
T *context_array(struct soap *soap, size_t n) {
  return static_cast<T *>(xsoap_malloc0(soap, sizeof(T) * (n > 0 ? n : 1)));
}

} // namespace

// Reports a single interface. Its name is essential, as it becomes the token, the displayed name
// and the key for the MTU; without it the whole request fails, whereas a bad address or netmask
// only leaves the address out.
int __tds__GetNetworkInterfaces(struct soap *soap, struct _tds__GetNetworkInterfaces *,
                                struct _tds__GetNetworkInterfacesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_interface, param_mac, param_address, param_netmask, param_boot_proto});
  const char *name = v.get(param_interface);
  if (!v.ok() || name == nullptr || *name == '\0')
    return network_unreadable(soap);
  auto *nic = context_new<tt__NetworkInterface>(soap);
  auto *info = context_new<tt__NetworkInterfaceInfo>(soap);
  auto *ipv4 = context_new<tt__IPv4NetworkInterface>(soap);
  auto *config = context_new<tt__IPv4Configuration>(soap);
  if (nic == nullptr || info == nullptr || ipv4 == nullptr || config == nullptr ||
      (nic->token = xsoap_strdup(soap, name)) == nullptr || (info->Name = xsoap_strdup(soap, name)) == nullptr ||
      (info->HwAddress = xsoap_strdup(soap, v.text(param_mac))) == nullptr)
    return soap->error = SOAP_EOM;
  nic->Enabled = true;
  // The MTU is the interface's own, as the kernel has it; left out when
  // the interface cannot be asked.
  if (gint mtu = kiv_util_get_mtu(name); mtu >= 0 && (info->MTU = context_int(soap, mtu)) == nullptr)
    return soap->error = SOAP_EOM;
  config->DHCP = from_dhcp(v);
  const char *address = v.get(param_address);
  // A negative length means that the netmask gives no usable prefix, and the address is then not
  // listed, since the record needs both.
  int prefix = camera::prefix_length(v.get(param_netmask));
  if (is_ipv4(address) && prefix >= 0) {
    auto *prefixed = context_new<tt__PrefixedIPv4Address>(soap);
    if (prefixed == nullptr || (prefixed->Address = xsoap_strdup(soap, address)) == nullptr)
      return soap->error = SOAP_EOM;
    prefixed->PrefixLength = prefix;
    // The one address is reported under the way it was obtained. Manual is an array, so it also
    // needs a count, and pointing it at a single record makes an array of one.
    if (config->DHCP) {
      config->FromDHCP = prefixed;
    } else {
      config->__sizeManual = 1;
      config->Manual = prefixed;
    }
  }
  // DHCP alone is enough, so an interface still waiting for a lease counts as enabled; with manual
  // addressing, one without a usable address does not.
  ipv4->Enabled = config->Manual != nullptr || config->FromDHCP != nullptr || config->DHCP;
  ipv4->Config = config;
  nic->Info = info;
  nic->IPv4 = ipv4;
  // The response expects an array, and the single record serves as one of length 1.
  response->__sizeNetworkInterfaces = 1;
  response->NetworkInterfaces = nic;
  return SOAP_OK;
}

int __tds__GetDNS(struct soap *soap, struct _tds__GetDNS *, struct _tds__GetDNSResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_boot_proto, param_dns1, param_dns2, param_domain});
  if (!v.ok())
    return network_unreadable(soap);
  auto *dns = context_new<tt__DNSInformation>(soap);
  // Two slots, one for each resolver parameter. They are zeroed, which the check after each copy
  // depends on.
  auto *servers = context_array<tt__IPAddress>(soap, 2);
  std::vector<std::string> domains = camera::words(v.get(param_domain));
  auto *search = context_array<char *>(soap, domains.size());
  if (dns == nullptr || servers == nullptr || search == nullptr)
    return soap->error = SOAP_EOM;
  int n = 0;
  for (const char *p : {param_dns1, param_dns2}) {
    const char *server = v.get(p);
    // Refers to the next free slot, and n grows only for an accepted server, so there are no gaps:
    // with the first parameter unset and the second valid, the second lands in servers[0] and n
    // ends at 1.
    tt__IPAddress &a = servers[n];
    if (is_ipv4(server)) {
      a.Type = tt__IPType__IPv4;
      a.IPv4Address = xsoap_strdup(soap, server);
    } else if (is_ipv6(server)) {
      a.Type = tt__IPType__IPv6;
      a.IPv6Address = xsoap_strdup(soap, server);
    } else {
      continue; // unset, or no address
    }
    // Exactly one of the two pointers was assigned above and the other is still null from zeroing,
    // so both being null means that the copy failed.
    if (a.IPv4Address == nullptr && a.IPv6Address == nullptr)
      return soap->error = SOAP_EOM;
    n++;
  }
  for (size_t i = 0; i < domains.size(); i++)
    if ((search[i] = xsoap_strdup(soap, domains[i].c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  dns->FromDHCP = from_dhcp(v);
  dns->__sizeSearchDomain = static_cast<int>(domains.size());
  dns->SearchDomain = search;
  // The same list is attached to one side only, as the addressing mode decides; the other side
  // keeps a count of 0 and is left out.
  if (dns->FromDHCP) {
    dns->__sizeDNSFromDHCP = n;
    dns->DNSFromDHCP = servers;
  } else {
    dns->__sizeDNSManual = n;
    dns->DNSManual = servers;
  }
  response->DNSInformation = dns;
  return SOAP_OK;
}

int __tds__GetNTP(struct soap *soap, struct _tds__GetNTP *, struct _tds__GetNTPResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_ntp_server, param_ntp_dhcp});
  if (!v.ok())
    return network_unreadable(soap);
  // One parameter can hold several servers, so it is split into words, and the array is sized for
  // the case where all of them are accepted.
  std::vector<std::string> names = camera::words(v.get(param_ntp_server));
  auto *ntp = context_new<tt__NTPInformation>(soap);
  auto *hosts = context_array<tt__NetworkHost>(soap, names.size());
  if (ntp == nullptr || hosts == nullptr)
    return soap->error = SOAP_EOM;
  int n = 0;
  for (const std::string &name : names) {
    tt__NetworkHost &h = hosts[n];
    char *copy = xsoap_strdup(soap, name.c_str());
    if (copy == nullptr)
      return soap->error = SOAP_EOM;
    // The numeric forms are tried before the DNS check, because a dotted address could also read
    // as a host name and would then be given the wrong type.
    if (is_ipv4(copy)) {
      h.Type = tt__NetworkHostType__IPv4;
      h.IPv4Address = copy;
    } else if (is_ipv6(copy)) {
      h.Type = tt__NetworkHostType__IPv6;
      h.IPv6Address = copy;
    } else if (kiv_validate_dns_name(copy) == 0) {
      h.Type = tt__NetworkHostType__DNS;
      h.DNSname = copy;
    } else {
      // A word that is neither an address nor a valid name is passed over without using up a slot:
      // n stays behind, and the next good entry takes this place.
      continue;
    }
    n++;
  }
  // Time servers have a DHCP setting of their own, so this can differ from how the interface gets
  // its address. It decides which of the two lists is filled.
  ntp->FromDHCP = camera::is_yes(v.get(param_ntp_dhcp));
  if (ntp->FromDHCP) {
    ntp->__sizeNTPFromDHCP = n;
    ntp->NTPFromDHCP = hosts;
  } else {
    ntp->__sizeNTPManual = n;
    ntp->NTPManual = hosts;
  }
  response->NTPInformation = ntp;
  return SOAP_OK;
}

int __tds__GetNetworkDefaultGateway(struct soap *soap, struct _tds__GetNetworkDefaultGateway *,
                                    struct _tds__GetNetworkDefaultGatewayResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // May be null. Both address tests accept that and fail, so the answer is then a gateway record
  // with no address in it, not a fault.
  g_autofree gchar *router = kiv_util_get_parameter(param_gateway);
  auto *gateway = context_new<tt__NetworkGateway>(soap);
  // The address members are arrays of strings, so even one gateway needs a slot to point to. The
  // family found decides which member gets it, and the other keeps its count of 0.
  auto *list = context_array<char *>(soap, 1);
  if (gateway == nullptr || list == nullptr)
    return soap->error = SOAP_EOM;
  if (is_ipv4(router)) {
    if ((list[0] = xsoap_strdup(soap, router)) == nullptr)
      return soap->error = SOAP_EOM;
    gateway->__sizeIPv4Address = 1;
    gateway->IPv4Address = list;
  } else if (is_ipv6(router)) {
    if ((list[0] = xsoap_strdup(soap, router)) == nullptr)
      return soap->error = SOAP_EOM;
    gateway->__sizeIPv6Address = 1;
    gateway->IPv6Address = list;
  }
  response->NetworkGateway = gateway;
  return SOAP_OK;
}

int __tds__GetNetworkProtocols(struct soap *soap, struct _tds__GetNetworkProtocols *,
                               struct _tds__GetNetworkProtocolsResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  camera::Values v({param_rtsp_enabled, param_rtsp_port});
  int rtsp_port = 0;
  // The RTSP port must be a number from 1 to 65535. If it is not, the whole request is refused,
  // the HTTP entry included, so no half-filled list goes out.
  if (!v.ok() || !camera::parse_int(v.get(param_rtsp_port), 1, 65535, &rtsp_port))
    return network_unreadable(soap);
  auto *protocols = context_array<tt__NetworkProtocol>(soap, 2);
  if (protocols == nullptr)
    return soap->error = SOAP_EOM;
  // HTTP is this daemon, on the port it listens on.
  protocols[0].Name = tt__NetworkProtocolType__HTTP;
  protocols[0].Enabled = true;
  protocols[0].__sizePort = 1;
  // Taken from the running server and not from a parameter. Port is an array member, hence the
  // count of 1 and the pointer to a single integer.
  protocols[0].Port = context_int(soap, modules::http_port());
  protocols[1].Name = tt__NetworkProtocolType__RTSP;
  // A disabled RTSP server is still listed, with its port, and only this flag tells the
  // difference.
  protocols[1].Enabled = camera::is_yes(v.get(param_rtsp_enabled));
  protocols[1].__sizePort = 1;
  protocols[1].Port = context_int(soap, rtsp_port);
  // Both ports are checked together before the list is attached, since a count of 1 with a null
  // pointer would promise a value that is not there.
  if (protocols[0].Port == nullptr || protocols[1].Port == nullptr)
    return soap->error = SOAP_EOM;
  response->__sizeNetworkProtocols = 2;
  response->NetworkProtocols = protocols;
  return SOAP_OK;
}
