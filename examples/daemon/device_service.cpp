// The device service at "/onvif/device_service".
#include <glib.h>

#include "kivutil.h"
#include "onvifdH.h"
#include "server.h"

namespace {

constexpr const char service_name[] = "device";

template <typename T>
T *context_new(struct soap *soap) {
  // The memory belongs to the soap context, so nothing here frees it; callers must check for null.
  return static_cast<T *>(xsoap_malloc0(soap, sizeof(T)));
}

struct tt__DateTime *date_time(struct soap *soap, GDateTime *t) {
  // Fields are read in whatever zone t carries, so one function serves both the UTC and the local
  // time. Null means an allocation failed.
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
  const gchar *abbrev = g_date_time_get_timezone_abbreviation(local);
  gint64 offset = g_date_time_get_utc_offset(local) / G_USEC_PER_SEC;
  // A null or short abbreviation skips the loop, and the first non-letter ends it, so a zone named
  // "+03" gets the fallback name.
  gboolean letters = abbrev != nullptr && strlen(abbrev) >= 3;
  for (const gchar *c = abbrev; letters && *c != '\0'; c++)
    letters = g_ascii_isalpha(*c);
  // POSIX counts hours west of Greenwich as positive.
  gint64 west = -offset;
  GString *tz = g_string_new(letters ? abbrev : "<LT>");
  // The sign is printed apart from the hours, or a zone 30 minutes east would lose it, its hour
  // being 0. An offset of 19800 s named IST gives "IST-5", then ":30" below.
  g_string_append_printf(tz, "%s%" G_GINT64_FORMAT, west < 0 ? "-" : "", ABS(west) / 3600);
  if (ABS(west) % 3600 != 0)
    g_string_append_printf(tz, ":%02" G_GINT64_FORMAT, (ABS(west) % 3600) / 60);
  return g_string_free(tz, FALSE);
}

} // namespace

int __tds__GetSystemDateAndTime(struct soap *soap, struct _tds__GetSystemDateAndTime *,
                                struct _tds__GetSystemDateAndTimeResponse *response) {
  if (int rc = server::begin_operation(soap, service_name, true); rc != SOAP_OK)
    return rc;
  // Both times come from one instant, so they cannot straddle a second.
  g_autoptr(GDateTime) utc = g_date_time_new_now_utc();
  g_autoptr(GDateTime) local = g_date_time_to_local(utc);
  auto *sdt = context_new<tt__SystemDateTime>(soap);
  auto *zone = context_new<tt__TimeZone>(soap);
  g_autofree gchar *tz = posix_tz(local);
  // The chain stops at the first failed allocation, before the response is touched. tz is freed on
  // return, hence the duplicate.
  if (sdt == nullptr || zone == nullptr || (zone->TZ = xsoap_strdup(soap, tz)) == nullptr ||
      (sdt->UTCDateTime = date_time(soap, utc)) == nullptr ||
      (sdt->LocalDateTime = date_time(soap, local)) == nullptr)
    return soap->error = SOAP_EOM;
  sdt->DateTimeType = tt__SetDateTimeType__Manual;
  sdt->DaylightSavings = g_date_time_is_daylight_savings(local);
  sdt->TimeZone = zone;
  response->SystemDateAndTime = sdt;
  return SOAP_OK;
}
