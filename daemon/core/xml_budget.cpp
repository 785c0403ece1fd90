// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/xml_budget.h"

#include <glib.h>

#include <cstring>

namespace kivd::xml_budget {
namespace {

// The XML 1.0 character ranges, shared by the reference check and to_xml_chars: control characters
// other than tab, LF and CR, surrogates, U+FFFE and U+FFFF fall outside.
bool is_xml_char(gunichar c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The reference that starts at body[at] ('&'): its length, or 0 when it is
// malformed or names no entity a body may use.
size_t reference_length(std::string_view body, size_t at) {
  size_t semi = body.find(';', at + 1);
  // The longest sound reference is "&#x10FFFF;" (with leading zeros allowed
  // in principle, but no client sends them at length).
  if (semi == std::string_view::npos || semi - at > 12)
    return 0;
  std::string_view name = body.substr(at + 1, semi - at - 1);
  for (std::string_view predefined : {"lt", "gt", "amp", "quot", "apos"})
    if (name == predefined)
      return semi - at + 1;
  // Refuses "&;" and "&#;" here, so that name[1] below exists.
  if (name.size() < 2 || name[0] != '#')
    return 0;
  // Only a lowercase x means hex: in "&#X41;" the X is then read as a decimal digit and refused.
  bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty())
    return 0;
  gunichar value = 0;
  for (char c : digits) {
    int d = hex ? g_ascii_xdigit_value(c) : g_ascii_digit_value(c);
    if (d < 0)
      return 0;
    value = value * (hex ? 16 : 10) + static_cast<gunichar>(d);
    // Tested after each digit, so value stays small enough that the next multiplication cannot
    // overflow 32 bits. "&#x41;" goes 4, then 4 * 16 + 5 - 4 = 65, and yields length 6.
    if (value > 0x10FFFF)
      return 0;
  }
  return is_xml_char(value) ? semi - at + 1 : 0;
}

// Checks the references in body[from, to).
bool references_sound(std::string_view body, size_t from, size_t to) {
  // npos is greater than any to, so this one test also ends the loop when no '&' is left.
  for (size_t amp = body.find('&', from); amp < to; amp = body.find('&', amp + 1)) {
    size_t len = reference_length(body, amp);
    if (len == 0 || amp + len > to)
      return false;
  }
  return true;
}

} // namespace

Verdict check(std::string_view body, const Limits &limits) {
  size_t elements = 0, attributes = 0;
  size_t i = 0;
  const size_t n = body.size();
  // Without the terminator i goes to n, which ends the scan with no verdict against the body.
  auto skip_past = [&](std::string_view end) {
    size_t at = body.find(end, i);
    i = at == std::string_view::npos ? n : at + end.size();
  };
  while (i < n) {
    size_t lt = body.find('<', i);
    // Text content up to the next tag.
    if (!references_sound(body, i, lt == std::string_view::npos ? n : lt))
      return Verdict::bad_reference;
    if (lt == std::string_view::npos)
      break;
    i = lt + 1;
    if (i >= n)
      break;
    char c = body[i];
    if (c == '/') {
      skip_past(">");
    } else if (c == '?') {
      skip_past("?>");
    } else if (c == '!') {
      // In comments and CDATA '&' is plain text, so they are skipped unchecked; a '<' in them
      // starts no element.
      if (body.substr(i, 3) == "!--")
        skip_past("-->");
      else if (body.substr(i, 8) == "![CDATA[")
        skip_past("]]>");
      else
        skip_past(">");
    } else {
      if (++elements > limits.max_elements)
        return Verdict::too_many_elements;
      // Inside a start tag: every '=' outside a quoted value starts an
      // attribute.
      size_t here = 0;
      // The open quote character, or 0 outside a value. <a b="x>y=z" c='1'> counts two attributes
      // and ends at its last '>'.
      char quote = 0;
      for (; i < n; i++) {
        char t = body[i];
        if (quote != 0) {
          if (t == quote) {
            quote = 0;
          } else if (t == '&') {
            size_t len = reference_length(body, i);
            if (len == 0)
              return Verdict::bad_reference;
            // Stops on the ';', which the loop's i++ then steps over.
            i += len - 1;
          }
        } else if (t == '"' || t == '\'') {
          quote = t;
        } else if (t == '=') {
          if (++here > limits.max_attributes_per_element || ++attributes > limits.max_attributes)
            return Verdict::too_many_attributes;
        } else if (t == '>') {
          i++;
          break;
        }
      }
    }
  }
  return Verdict::ok;
}

void to_xml_chars(char *text) {
  char *out = text;
  const char *p = text;
  const char *end = text + strlen(text);
  while (p < end) {
    gssize left = end - p;
    gunichar c = g_utf8_get_char_validated(p, left);
    // -1 is invalid UTF-8, -2 a sequence cut off by the end of the text.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !is_xml_char(c)) {
      *out++ = '?';
      p++;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    while (p < next)
      *out++ = *p++;
  }
  *out = '\0';
}

} // namespace kivd::xml_budget
