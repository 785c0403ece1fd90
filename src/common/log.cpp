// SPDX-License-Identifier: LGPL-2.1-or-later
#include "common/log.h"

namespace kiv {

namespace {

// The high nibble comes first: byte 0x1b is written as the four characters \x1b.
void append_byte_escape(std::string *out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  *out += "\\x";
  *out += hex[c >> 4];
  *out += hex[c & 0xf];
}

} // namespace

std::string log_text(const char *text) {
  if (text == nullptr)
    return "(null)";
  std::string out;
  const char *p = text;
  while (*p != '\0') {
    // Unsigned, because where plain char is signed, bytes from 0x80 up would be negative and pass
    // the ASCII test below.
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          append_byte_escape(&out, c);
        else
          out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    const gunichar u = g_utf8_get_char_validated(p, -1);
    // -1 marks an invalid sequence, -2 one cut short by the terminating NUL.
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
      append_byte_escape(&out, c);
      // Only one byte is skipped, so valid text right after a stray byte is still decoded.
      ++p;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    // The C1 controls (U+0080 to U+009F) are written byte by byte too.
    const bool control = u < 0xa0;
    for (; p != next; ++p) {
      if (control)
        append_byte_escape(&out, static_cast<unsigned char>(*p));
      else
        out += *p;
    }
  }
  return out;
}

} // namespace kiv
