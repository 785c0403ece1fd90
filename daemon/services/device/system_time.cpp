// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's SetSystemDateAndTime: the camera's clock set by hand
// (in UTC) or left to NTP, its time zone as a POSIX TZ string and whether
// daylight saving is on.
#include <glib.h>

#include <string_view>

#include "camera/camera.h"
#include "camera/clock.h"
#include "services/context.h"
#include "services/device/device.h"
#include "services/device/extra_faults.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

// POSIX TZ syntax (IEEE 1003.1, the TZ variable):
// std offset [dst [offset] [,start[/time],end[/time]]].
class TzParser {
public:
  // The parser keeps a view, not a copy, so the string must outlive it.
  explicit TzParser(std::string_view s) : s_(s) {}

  // Reads left to right without going back; the first part that doesn't fit ends the parse.
  // "CET-1CEST,M3.5.0,M10.5.0/3" is read as the name CET, the offset -1, the name CEST, no second
  // offset because a comma follows, then two rules, the last with a time. Text left over at the
  // end makes it fail.
  bool parse() {
    if (!name() || !offset(true))
      return false;
    if (done())
      return true;
    if (!name())
      return false;
    // The second offset may be missing: either the string ends here or a comma starts the rules.
    if (!done() && peek() != ',' && !offset(true))
      return false;
    if (done())
      return true;
    return take(',') && rule() && take(',') && rule() && done();
  }

private:
  bool done() const { return i_ == s_.size(); }
  // The '\0' at the end is no digit, letter or sign, so the loops that test peek() stop there
  // without a bounds check of their own.
  char peek() const { return done() ? '\0' : s_[i_]; }
  // Moves on only when the character matches, so a failed take() can serve as a test for an
  // optional part.
  bool take(char c) {
    if (peek() != c)
      return false;
    i_++;
    return true;
  }
  // A number of at most max_digits digits, within [min, max].
  bool number(int min, int max, int max_digits) {
    int n = 0, digits = 0;
    // The digit limit also keeps n from overflowing. Further digits stay unread for the next step
    // to reject: in "UTC123" the hour is 12, and the 3 left over is no start of a name.
    while (g_ascii_isdigit(peek()) && digits < max_digits) {
      n = n * 10 + (s_[i_++] - '0');
      digits++;
    }
    return digits > 0 && n >= min && n <= max;
  }
  // Three or more letters, or <...> of letters, digits, '+' and '-'.
  bool name() {
    size_t start = i_;
    if (take('<')) {
      while (g_ascii_isalnum(peek()) || peek() == '+' || peek() == '-')
        i_++;
      // The 1 taken off is the '<'. For "<+03>" the loop stops with i_ - start at 4, so the name
      // has 3 characters and passes.
      return i_ - start - 1 >= 3 && take('>');
    }
    while (g_ascii_isalpha(peek()))
      i_++;
    return i_ - start >= 3;
  }
  // [+-]hh[:mm[:ss]]
  bool offset(bool sign) {
    // The sign is optional and its value is dropped, since only the syntax matters here.
    if (sign && !take('+'))
      take('-');
    if (!number(0, 24, 2))
      return false;
    // Minutes, then seconds. A colon promises a number, so "5:30" passes and "5:" fails.
    for (int part = 0; part < 2 && take(':'); part++)
      if (!number(0, 59, 2))
        return false;
    return true;
  }
  // Jn, n or Mm.w.d, then an optional /time.
  bool rule() {
    // The leading letter settles the form. Days after J count from 1, plain day numbers from 0.
    bool date = false;
    if (take('J'))
      date = number(1, 365, 3);
    else if (take('M'))
      date = number(1, 12, 2) && take('.') && number(1, 5, 1) && take('.') && number(0, 6, 1);
    else
      date = number(0, 365, 3);
    return date && (!take('/') || offset(false));
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Both checks are needed. GLib also accepts zone names such as "Europe/Berlin", which the parser
// refuses at the slash, and GLib in turn must be able to load the zone, because
// GetSystemDateAndTime makes it from the stored string with the same call.
bool valid_tz(const char *tz) {
  if (!TzParser(tz).parse())
    return false;
  g_autoptr(GTimeZone) zone = g_time_zone_new_identifier(tz);
  return zone != nullptr;
}

int invalid(struct soap *soap, int row) {
  soap_fault_device_management(soap, row, nullptr);
  return SOAP_FAULT;
}

int unwritable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The time settings cannot be written");
  return SOAP_FAULT;
}

} // namespace

int __tds__SetSystemDateAndTime(struct soap *soap, struct _tds__SetSystemDateAndTime *request,
                                struct _tds__SetSystemDateAndTimeResponse *) {
  // Starting from the current settings keeps the present zone when the request names none.
  camera::clock::Settings s = camera::clock::settings();
  if (request->TimeZone != nullptr && request->TimeZone->TZ != nullptr) {
    if (!valid_tz(request->TimeZone->TZ))
      return invalid(soap, ONVIF_FAULT_DM_INVALID_TIME_ZONE);
    s.tz = request->TimeZone->TZ;
  }
  s.daylight_savings = request->DaylightSavings;
  s.ntp = request->DateTimeType == tt__SetDateTimeType__NTP;

  gint64 utc_us = 0;
  // The request's date and time count only when the clock is set by hand; with NTP they are
  // ignored, even if present.
  if (!s.ntp) {
    const tt__DateTime *t = request->UTCDateTime;
    if (t == nullptr || t->Date == nullptr || t->Time == nullptr)
      return invalid(soap, ONVIF_FAULT_DM_INVALID_DATE_TIME);
    // The calendar's own checks (day of month, leap years), within the
    // times the camera's clock keeps.
    const tt__Date &d = *t->Date;
    const tt__Time &h = *t->Time;
    // The range tests come before GLib's. A second of 60 is refused, and so is a year before 1970,
    // which keeps the Unix time from being negative. GLib then returns null for a date such as 30
    // February.
    g_autoptr(GDateTime) when = d.Year >= 1970 && d.Year <= 9999 && h.Second >= 0 && h.Second <= 59
                                    ? g_date_time_new_utc(d.Year, d.Month, d.Day, h.Hour, h.Minute, h.Second)
                                    : nullptr;
    if (when == nullptr || g_date_time_to_unix(when) > camera::clock::latest_s)
      return invalid(soap, ONVIF_FAULT_DM_INVALID_DATE_TIME);
    // Even the end of year 9999, about 2.5e11 seconds, is about 2.5e17 microseconds and fits a
    // gint64.
    utc_us = g_date_time_to_unix(when) * G_USEC_PER_SEC;
  } else {
    std::optional<camera::Ntp> ntp = camera::ntp();
    if (!ntp.has_value()) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The NTP settings cannot be read");
      return SOAP_FAULT;
    }
    // An empty server list is accepted with DHCP, where the servers come from the network.
    if (!ntp->dhcp && ntp->servers.empty())
      return device::fault_with_subcode(soap, ONVIF_FAULT_DM_INVALID_DATE_TIME, "ter:NtpServerUndefined",
                                        "Cannot switch DateTimeType to NTP because no NTP server is defined");
  }

  // Nothing is written before this point, so a request refused by the checks above leaves settings
  // and clock as they were.
  if (!camera::clock::set_settings(s))
    return unwritable(soap);
  if (!s.ntp && !camera::clock::set_time(utc_us)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The clock cannot be set");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}
