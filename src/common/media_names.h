/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The camera's video encodings and H.264 profiles and their names, as its
// media parameters hold them (root.Media.VideoEncoderConfiguration.<token>.
// Encoding and .H264Profile); the ONVIF schema's enumerations use the same
// names. One table per enumeration, read both ways: the daemon's camera model
// and services and the emulated camera all go through it.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>

namespace kiv {

enum class Encoding { jpeg, mpeg4, h264 };
enum class H264Profile { baseline, main, extended, high };

template <typename E>
struct NamedValue {
  E value;
  const char *name;
};

inline constexpr NamedValue<Encoding> encoding_names[] = {
    {Encoding::jpeg, "JPEG"}, {Encoding::mpeg4, "MPEG4"}, {Encoding::h264, "H264"}};
inline constexpr NamedValue<H264Profile> h264_profile_names[] = {{H264Profile::baseline, "Baseline"},
                                                                 {H264Profile::main, "Main"},
                                                                 {H264Profile::extended, "Extended"},
                                                                 {H264Profile::high, "High"}};

// The name of value in table (static storage); nullptr for a value the
// table lacks.
template <typename E, size_t N>
constexpr const char *name_of(const NamedValue<E> (&table)[N], E value) {
  for (const NamedValue<E> &row : table)
    if (row.value == value)
      return row.name;
  return nullptr;
}

// The value named name (the whole text, case as written); nullopt for
// nullptr or a name the table lacks.
template <typename E, size_t N>
std::optional<E> value_of(const NamedValue<E> (&table)[N], const char *name) {
  if (name != nullptr)
    for (const NamedValue<E> &row : table)
      if (std::strcmp(row.name, name) == 0)
        return row.value;
  return std::nullopt;
}

inline const char *encoding_name(Encoding e) { return name_of(encoding_names, e); }
inline std::optional<Encoding> encoding_of(const char *name) { return value_of(encoding_names, name); }
inline const char *h264_profile_name(H264Profile p) { return name_of(h264_profile_names, p); }
inline std::optional<H264Profile> h264_profile_of(const char *name) { return value_of(h264_profile_names, name); }

} // namespace kiv
