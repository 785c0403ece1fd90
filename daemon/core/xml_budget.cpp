// SPDX-License-Identifier: LGPL-2.1-or-later
#include "xml_budget.h"

#include <glib.h>

#include <cstring>

namespace xml_budget {

Verdict check(std::string_view body, const Limits &limits) {
  size_t elements = 0, attributes = 0;
  size_t i = 0;
  const size_t n = body.size();
  auto skip_past = [&](std::string_view end) {
    size_t at = body.find(end, i);
    i = at == std::string_view::npos ? n : at + end.size();
  };
  while (i < n) {
    size_t lt = body.find('<', i);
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
      char quote = 0;
      for (; i < n; i++) {
        char t = body[i];
        if (quote != 0) {
          if (t == quote)
            quote = 0;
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

namespace {

bool is_xml_char(gunichar c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

void to_xml_chars(char *text) {
  char *out = text;
  const char *p = text;
  const char *end = text + strlen(text);
  while (p < end) {
    gssize left = end - p;
    gunichar c = g_utf8_get_char_validated(p, left);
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

} // namespace xml_budget
