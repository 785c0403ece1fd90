// SPDX-License-Identifier: LGPL-2.1-or-later
#include "security/access_policy.h"

#include <array>

namespace kivd::policy {
namespace {

// Grants or refuses an operation by testing the level's bit in one constant table. Each level is a
// bit (administrator 1, operator_ 2, user 4, anonymous 8), and an access class's enumeration value
// is its row's index, which a compile-time check enforces. The name lookups use the same indexes,
// and parse_level compares with the names they return, so a spelling is kept in one place.
constexpr unsigned bit(user_level l) { return 1U << static_cast<unsigned>(l); }
constexpr unsigned A = bit(user_level::administrator), O = bit(user_level::operator_), U = bit(user_level::user),
                   N = bit(user_level::anonymous);

struct Row {
  core::access_class cls;
  const char *name;
  unsigned levels; // the levels granted access
};

// The "Default Access Policy Definition" table, one row an access class.
constexpr Row rows[] = {
    {core::access_class::pre_auth, "PRE_AUTH", A | O | U | N},
    {core::access_class::read_system, "READ_SYSTEM", A | O | U},
    {core::access_class::read_system_sensitive, "READ_SYSTEM_SENSITIVE", A | O},
    {core::access_class::read_system_secret, "READ_SYSTEM_SECRET", A},
    {core::access_class::write_system, "WRITE_SYSTEM", A},
    {core::access_class::unrecoverable, "UNRECOVERABLE", A},
    {core::access_class::read_media, "READ_MEDIA", A | O | U},
    {core::access_class::actuate, "ACTUATE", A | O},
};

// Lookups index rows by class value, so a misplaced row would grant the wrong levels. The last
// test needs actuate to remain the final enumerator.
constexpr bool indexed_by_class() {
  for (size_t i = 0; i < std::size(rows); i++)
    if (static_cast<size_t>(rows[i].cls) != i)
      return false;
  return static_cast<size_t>(core::access_class::actuate) + 1 == std::size(rows);
}
static_assert(indexed_by_class(), "one row for each access class, in the enumeration's order");

constexpr std::array<const char *, 4> level_names = {"Administrator", "Operator", "User", "Anonymous"};

} // namespace

// Ranges are tested before the row is read or the bit shifted. For ACTUATE, A | O is 3, and a
// user's bit is 4: 3 & 4 is 0, refused.
bool allowed(user_level level, core::access_class cls) {
  auto i = static_cast<size_t>(cls);
  return i < std::size(rows) && static_cast<size_t>(level) < level_names.size() && (rows[i].levels & bit(level)) != 0;
}

const char *to_string(user_level level) {
  auto i = static_cast<size_t>(level);
  return i < level_names.size() ? level_names[i] : "?";
}

const char *to_string(core::access_class cls) {
  auto i = static_cast<size_t>(cls);
  return i < std::size(rows) ? rows[i].name : "?";
}

std::optional<user_level> parse_level(std::string_view name) {
  for (user_level l : {user_level::administrator, user_level::operator_, user_level::user})
    if (name == to_string(l))
      return l;
  return std::nullopt;
}

} // namespace kivd::policy
