// SPDX-License-Identifier: LGPL-2.1-or-later
// xsd:duration text to seconds and back. Days, hours, minutes and seconds
// are taken; years and months are recognised and refused with their own
// code.
//
// The text is read in one pass as the sequence of optional fields
// [nY][nM][nD][T][nH][nM][n.S] from just after the "P"; whatever follows
// that sequence is malformed. A field that the walk meets in the order
// above decides the result as soon as it fails, so a bad day count (-3) or
// a time field without its "T" (-1) wins over a year (-2) or over trailing
// text (-1).
#include <cerrno>
#include <glib.h>

#include "common/log.h"
#include "kivutil.h"

namespace {

constexpr gint total_bound = G_MAXINT;

// The xsd:duration lexical form has the digits 0 to 9 only: a digit of
// another script is text outside the form.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the run of digits that starts at p (p itself when there is
// none).
const char *skip_digits(const char *p) {
  while (is_ascii_digit(*p))
    ++p;
  return p;
}

// The fields are taken in order from a cursor. A field that is not there
// leaves the cursor where it is, and the next field looks at the same
// digits; the run of digits at the cursor is found once.
class FieldReader {
public:
  explicit FieldReader(const char *p) noexcept : p_(p) {}
  const char *position() const noexcept { return p_; }

  // Digits followed by unit: the start of the number, or NULL.
  const char *take(char unit) noexcept {
    if (run_start_ != p_) {
      run_start_ = p_;
      run_end_ = skip_digits(p_);
    }
    if (run_end_ == p_ || *run_end_ != unit)
      return nullptr;
    const char *field = p_;
    p_ = run_end_ + 1;
    return field;
  }
  bool take_letter(char letter) noexcept {
    if (*p_ != letter)
      return false;
    ++p_;
    return true;
  }
  // The seconds: ASCII digits and dots followed by 'S'.
  const char *take_seconds() noexcept {
    const char *end = p_;
    while (is_ascii_digit(*end) || *end == '.')
      ++end;
    if (end == p_ || *end != 'S')
      return nullptr;
    const char *field = p_;
    p_ = end + 1;
    return field;
  }

private:
  const char *p_;
  const char *run_start_ = nullptr;
  const char *run_end_ = nullptr;
};

// The ASCII number at the start of field, leading zeros skipped. false when
// it has more than ten significant digits: such a value lies above any
// limit a component can have.
bool leading_number(const char *field, gint64 *value, const char **end) {
  const char *p = field;
  while (*p == '0')
    ++p;
  const char *digits = p;
  gint64 v = 0;
  while (is_ascii_digit(*p)) {
    if (p - digits == 10)
      return false;
    v = v * 10 + (*p - '0');
    ++p;
  }
  *value = v;
  *end = p;
  return true;
}

// Adds multiplier × the whole number at the start of field to *total.
// 0 on success; -1 when the number would take the total past the bound,
// with *total unchanged. A fraction after '.' is dropped.
gint add_duration_component(const gchar *field, gint multiplier, gint *total) {
  const gint64 limit = (total_bound - *total) / multiplier;
  gint64 value;
  const char *end;
  if (!leading_number(field, &value, &end) || value > limit)
    return -1;
  *total += static_cast<gint>(multiplier * value);
  return 0;
}

// As add_duration_component, keeping a fraction of the number: 0.0 on
// success, -1.0 on failure (a number out of double range counts as failure).
gdouble add_duration_componentd(const gchar *field, gint multiplier, gdouble *total) {
  gdouble value;
  gint64 whole;
  const char *end;
  if (!leading_number(field, &whole, &end))
    return -1.0;
  if (*end == '.') {
    errno = 0;
    value = g_ascii_strtod(field, nullptr);
    int saved = errno;
    if (saved == ERANGE || (saved != 0 && value == 0.0))
      return -1.0;
  } else {
    value = static_cast<gdouble>(whole);
  }
  const gdouble limit = (static_cast<gdouble>(total_bound) - *total) / multiplier;
  if (value > limit)
    return -1.0;
  *total += multiplier * value;
  return 0.0;
}

bool add_failed(gint result) { return result != 0; }
bool add_failed(gdouble result) { return result != 0.0; }

template <typename Total, typename Add>
gint parse_duration(const gchar *text, Total *out, Add add) {
  // One pass for the length and for any byte outside ASCII.
  unsigned char high = 0;
  const char *q = text;
  for (; *q != '\0'; ++q)
    high |= static_cast<unsigned char>(*q);
  if (q - text < 3)
    return -1;
  int sign;
  const char *rest;
  if (text[0] == 'P') {
    sign = 1;
    rest = text + 1;
  } else if (text[0] == '-' && text[1] == 'P') {
    sign = -1;
    rest = text + 2;
  } else {
    return -1;
  }
  // Text that is no UTF-8 is refused as a whole, even where a field before
  // the bad bytes would fail first.
  if ((high & 0x80) != 0 && !g_utf8_validate(rest, -1, nullptr))
    return -1;

  FieldReader reader(rest);
  const char *years = reader.take('Y');
  const char *months = reader.take('M');
  const char *days = reader.take('D');
  const bool t_seen = reader.take_letter('T');
  const char *hours = reader.take('H');
  const char *minutes = reader.take('M');
  const char *seconds = reader.take_seconds();
  const char *p = reader.position();
  if (p == rest)
    return -1;

  Total total = 0;
  bool component_added = false;
  if (days != nullptr) {
    if (add_failed(add(days, 86400, &total)))
      return -3;
    component_added = true;
  }
  const struct {
    const char *field;
    gint multiplier;
  } time_fields[] = {{hours, 3600}, {minutes, 60}, {seconds, 1}};
  for (const auto &f : time_fields) {
    if (f.field == nullptr)
      continue;
    if (!t_seen)
      return -1;
    if (add_failed(add(f.field, f.multiplier, &total)))
      return -3;
    component_added = true;
  }
  if (*p != '\0')
    return -1;
  if (years != nullptr || months != nullptr)
    return -2;
  if (!component_added)
    return -1;
  *out = total * sign;
  return 0;
}

} // namespace

extern "C" {

KIV_EXPORT gint kiv_parse_xsd_duration(const gchar *duration, gint *seconds) noexcept {
  KIV_RETURN_VAL_IF_FAIL(duration != NULL, -1);
  KIV_RETURN_VAL_IF_FAIL(seconds != NULL, -1);
  return parse_duration(duration, seconds, add_duration_component);
}

KIV_EXPORT gint kiv_parse_xsd_durationd(const gchar *duration, gdouble *seconds) noexcept {
  KIV_RETURN_VAL_IF_FAIL(duration != NULL, -1);
  KIV_RETURN_VAL_IF_FAIL(seconds != NULL, -1);
  return parse_duration(duration, seconds, add_duration_componentd);
}

KIV_EXPORT gchar *kiv_convert_seconds_to_xsd_duration(gint seconds) noexcept {
  if (seconds == 0)
    return g_strdup("PT0S");
  // The magnitude as unsigned, so that G_MININT has one.
  const guint32 magnitude = seconds < 0 ? 0u - static_cast<guint32>(seconds) : static_cast<guint32>(seconds);
  const guint32 s = magnitude % 60, m = magnitude / 60 % 60, h = magnitude / 3600 % 24, d = magnitude / 86400;
  // "-P" + "24855D" + "T23H59M59S" at most.
  char buf[32];
  size_t len = 0;
  auto append = [&](guint32 value, char unit) {
    len += static_cast<size_t>(g_snprintf(buf + len, sizeof buf - len, "%u%c", value, unit));
  };
  if (seconds < 0)
    buf[len++] = '-';
  buf[len++] = 'P';
  buf[len] = '\0';
  if (magnitude >= 86400)
    append(d, 'D');
  if (h != 0 || m != 0 || s != 0) {
    buf[len++] = 'T';
    buf[len] = '\0';
    if (h != 0)
      append(h, 'H');
    if (m != 0)
      append(m, 'M');
    if (s != 0)
      append(s, 'S');
  }
  return g_strndup(buf, len);
}

} // extern "C"
