// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's system section: the device's clock, its
// information and the reboot (the scopes in system_scopes.cpp, setting the
// clock in system_time.cpp).
#include <glib.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera/link.h"
#include "camera/camera.h"
#include "camera/clock.h"
#include "services/context.h"
#include "services/device/device.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "core/local_zone.h"

using namespace kivd;

namespace {

struct tt__DateTime *date_time(struct soap *soap, GDateTime *t) {
  auto *dt = services::context_new<tt__DateTime>(soap);
  auto *time = services::context_new<tt__Time>(soap);
  auto *date = services::context_new<tt__Date>(soap);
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
  const gchar *abbrev = g_date_time_get_timezone_abbreviation(local);
  gint64 offset = g_date_time_get_utc_offset(local) / G_USEC_PER_SEC;
  gboolean letters = abbrev != nullptr && strlen(abbrev) >= 3;
  for (const gchar *c = abbrev; letters && *c != '\0'; c++)
    letters = g_ascii_isalpha(*c);
  // POSIX counts hours west of Greenwich as positive.
  gint64 west = -offset;
  GString *tz = g_string_new(letters ? abbrev : "<LT>");
  g_string_append_printf(tz, "%s%" G_GINT64_FORMAT, west < 0 ? "-" : "", ABS(west) / 3600);
  if (ABS(west) % 3600 != 0)
    g_string_append_printf(tz, ":%02" G_GINT64_FORMAT, (ABS(west) % 3600) / 60);
  return g_string_free(tz, FALSE);
}

} // namespace

int __tds__GetSystemDateAndTime(struct soap *soap, struct _tds__GetSystemDateAndTime *,
                                struct _tds__GetSystemDateAndTimeResponse *response) {
  // The camera's clock, in the camera's time zone (the machine's where the
  // camera names none).
  camera::clock::Settings settings = camera::clock::settings();
  g_autoptr(GDateTime) utc = g_date_time_new_from_unix_utc(camera::clock::now_us() / G_USEC_PER_SEC);
  g_autoptr(GTimeZone) here = settings.tz.empty() ? local_zone::get() : g_time_zone_new_identifier(settings.tz.c_str());
  if (here == nullptr)
    here = g_time_zone_new_utc();
  g_autoptr(GDateTime) local = g_date_time_to_timezone(utc, here);
  auto *sdt = services::context_new<tt__SystemDateTime>(soap);
  auto *zone = services::context_new<tt__TimeZone>(soap);
  g_autofree gchar *tz = settings.tz.empty() ? posix_tz(local) : g_strdup(settings.tz.c_str());
  if (sdt == nullptr || zone == nullptr || (zone->TZ = xsoap_strdup(soap, tz)) == nullptr ||
      (sdt->UTCDateTime = date_time(soap, utc)) == nullptr || (sdt->LocalDateTime = date_time(soap, local)) == nullptr)
    return soap->error = SOAP_EOM;
  sdt->DateTimeType = settings.ntp ? tt__SetDateTimeType__NTP : tt__SetDateTimeType__Manual;
  // The zone's rules where it has them, else what was set.
  sdt->DaylightSavings = g_date_time_is_daylight_savings(local) || settings.daylight_savings;
  sdt->TimeZone = zone;
  response->SystemDateAndTime = sdt;
  return SOAP_OK;
}

namespace {

// Seconds between the SystemReboot answer and the reboot.
constexpr gulong reboot_delay_s = 5;

} // namespace

int __tds__GetDeviceInformation(struct soap *soap, struct _tds__GetDeviceInformation *,
                                struct _tds__GetDeviceInformationResponse *response) {
  std::optional<camera::DeviceInformation> info = camera::device_information();
  if (!info.has_value()) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The device information cannot be read");
    return SOAP_FAULT;
  }
  response->Manufacturer = xsoap_strdup(soap, info->manufacturer.c_str());
  response->Model = xsoap_strdup(soap, info->model.c_str());
  response->FirmwareVersion = xsoap_strdup(soap, info->firmware.c_str());
  response->SerialNumber = xsoap_strdup(soap, info->serial_number.c_str());
  response->HardwareId = xsoap_strdup(soap, info->hardware_id.c_str());
  if (response->Manufacturer == nullptr || response->Model == nullptr || response->FirmwareVersion == nullptr ||
      response->SerialNumber == nullptr || response->HardwareId == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __tds__SystemReboot(struct soap *soap, struct _tds__SystemReboot *, struct _tds__SystemRebootResponse *response) {
  // The answer goes out before the device goes down.
  camera::link::Blocking blocking("a reboot");
  if (kiv_util_delay_reboot(reboot_delay_s * G_USEC_PER_SEC) != 0) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The reboot could not be scheduled");
    return SOAP_FAULT;
  }
  g_autofree gchar *message = g_strdup_printf("Rebooting in %lu seconds", reboot_delay_s);
  response->Message = xsoap_strdup(soap, message);
  return response->Message != nullptr ? SOAP_OK : (soap->error = SOAP_EOM);
}
