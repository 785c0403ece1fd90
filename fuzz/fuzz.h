/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What every fuzz target shares. A target is one file:
//
//   #include "fuzz.h"
//   KIV_FUZZ_TARGET(input) {     // input: std::string_view of the bytes
//     ... call the library, KIV_FUZZ_CHECK(property) on what it returns ...
//   }
//
// listed in fuzz/meson.build with a seed corpus in fuzz/corpus/<name>/.
// Linked with libFuzzer (scripts/fuzz) it is fuzzed; linked with
// replay_main.cpp it runs every file of its corpus as an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <string_view>

namespace kivfuzz {

// Log lines of the current input, by kind. The library's WARNING and
// level-256 lines are expected answers to bad input; a CRITICAL or ERROR is
// a finding and aborts at once.
struct LogCounts {
  int warnings = 0;
  int user = 0;
  std::string last;
};
LogCounts &logs();

// Installs the log writer (once) and clears the counts; called before each input.
void begin_input();

// Reports a broken property and aborts, so that the engine keeps the input.
[[noreturn]] void fail(const char *file, int line, const char *expr);

// A NUL-terminated writable copy of the input up to its first NUL: the
// library's string arguments are C strings.
std::string c_string(std::string_view input);

// The next NUL-separated field of rest, removed from it (all of rest when
// there is no NUL).
std::string take_field(std::string_view &rest);

// A temporary directory made from name_template (ending in XXXXXX) on the
// first call, set as the library's test root and removed at exit.
const char *temp_root(const char *name_template);

} // namespace kivfuzz

// The entry point that libFuzzer, or the replay main, calls with each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#define KIV_FUZZ_CHECK(expr) \
  do { \
    if (!(expr)) \
      kivfuzz::fail(__FILE__, __LINE__, #expr); \
  } while (0)

#define KIV_FUZZ_TARGET(input) \
  static void kiv_fuzz_one(std::string_view input); \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { \
    kivfuzz::begin_input(); \
    kiv_fuzz_one(std::string_view(reinterpret_cast<const char *>(data), size)); \
    return 0; \
  } \
  static void kiv_fuzz_one(std::string_view input)
