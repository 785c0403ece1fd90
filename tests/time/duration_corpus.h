/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A reproducible corpus of duration texts, mostly near the accepted form:
// components in and out of order, repeated, long and overflowing numbers,
// fractions, blanks, signs, other letters, non-ASCII digits and bytes that
// are no UTF-8.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace reference {

inline std::vector<std::string> duration_corpus(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t k) { return static_cast<size_t>(rng() % k); };
  auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
  auto number = [&]() -> std::string {
    switch (pick(8)) {
    case 0: return std::to_string(pick(10));
    case 1: return std::to_string(pick(100));
    case 2: return std::to_string(pick(100000));
    case 3: return std::to_string(2147483640 + pick(16));                      // at the bound
    case 4: return std::to_string(24850 + pick(10));                           // days at the bound
    case 5: return std::string(1 + pick(4), '0') + std::to_string(pick(1000)); // leading zeros
    case 6: {                                                                  // long, often past 64 bits
      std::string s;
      for (size_t i = 0, len = 9 + pick(25); i < len; ++i)
        s += static_cast<char>('0' + pick(10));
      return s;
    }
    default: return std::to_string(rng());
    }
  };
  static const char *const noise[] = {
      " ",    "+",    "-",  ".", "W", "T", "P", "p", "x", "1", "S", "\xd9\xa3", "\xef\xbc\x95",
      "\xff", "\xc3", "\t", "e", "0x"};
  static const char alphabet[] = "0123456789YMDHSWT.-+ P";
  std::vector<std::string> out;
  out.reserve(n);
  while (out.size() < n) {
    std::string s;
    if (chance(65)) {
      // Near the form: optional sign and prefix, then components.
      if (chance(30))
        s += "-";
      s += chance(95) ? "P" : noise[pick(std::size(noise))];
      static const char *const units[] = {"Y", "M", "D", "T", "H", "M", "S"};
      for (const char *u : units) {
        if (chance(u[0] == 'T' ? 50 : 35)) {
          if (u[0] != 'T') {
            s += number();
            if (u[0] == 'S' && chance(40))
              s += "." + std::to_string(pick(1000));
          }
          s += u;
        }
      }
      if (chance(20)) {
        // Move, repeat or spoil one piece.
        size_t at = s.empty() ? 0 : pick(s.size() + 1);
        std::string piece = chance(50) ? noise[pick(std::size(noise))] : number() + units[pick(7)];
        s.insert(at, piece);
      }
    } else {
      for (size_t i = 0, len = pick(16); i < len; ++i) {
        if (chance(5))
          s += noise[pick(std::size(noise))];
        else
          s += alphabet[pick(sizeof alphabet - 1)];
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

} // namespace reference
