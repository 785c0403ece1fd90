/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The device's users: names, passwords and levels, kept in a file of the
// daemon's state directory that only the daemon can read, and replaced
// atomically on every change (a new file beside it, fsync, rename, fsync of
// the directory), so that a crash leaves the old set or the new one.
//
// Passwords are kept as they were given: the UsernameToken's
// PasswordDigest (SHA-1 over nonce, Created and the password) cannot be
// checked from any derived value, and HTTP Digest's H(A1) for each
// algorithm follows from the password. The file is therefore mode 0600 and
// a file that anyone else may read is refused.
//
// Readers (every request) take the current set as an immutable snapshot;
// a change builds the next set, writes it and then publishes it, so that a
// reader never waits for a writer's file work.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_keys.h"
#include "security/access_policy.h"
#include "core/mutex.h"
#include "security/published.h"

namespace kivd::users {

struct User {
  std::string name;
  std::string password;
  policy::user_level level = policy::user_level::user;
};

// The device's limits, in characters (UTF-8 code points), as
// GetServiceCapabilities announces them.
struct Limits {
  size_t max_users = config_keys::value<size_t>("max_users");
  size_t max_name = config_keys::value<size_t>("max_user_name");
  size_t max_password = config_keys::value<size_t>("max_password");
};

// One immutable version of the users.
class Set {
public:
  Set() = default;
  explicit Set(std::vector<User> all);
  // NULL when no user has that name.
  const User *find(std::string_view name) const;
  const std::map<std::string, User, std::less<>> &all() const { return users_; }
  size_t size() const { return users_.size(); }
  size_t administrators() const;

private:
  std::map<std::string, User, std::less<>> users_;
};

// Why a change was refused; none when it was made.
enum class Refusal {
  none,
  name_clash,         // the name exists already, or appears twice in the request
  name_too_long,      // more than max_name characters
  name_too_short,     // empty
  name_invalid,       // not UTF-8, or with a control character
  name_spaced,        // a new name that begins or ends with a space: it would differ from another by them alone
  password_too_long,  // more than max_password characters
  password_too_weak,  // empty
  password_invalid,   // not UTF-8, or with a control character
  too_many_users,     // more than max_users in all
  anonymous_level,    // the level Anonymous (or one out of range)
  name_missing,       // no user of that name
  last_administrator, // the change would leave no administrator behind
  storage,            // the new set could not be written (logged)
};
const char *to_string(Refusal r);

// A change to an existing user: its password, its level, or both.
struct Change {
  std::string name;
  std::optional<std::string> password; // nullopt: clears it (refused, as too weak)
  policy::user_level level = policy::user_level::user;
};

// Checks one user against the limits: name, password and level.
Refusal check_user(const User &u, const Limits &limits);

class Store {
public:
  // Opens the users file at path. When it exists it is loaded: a file that
  // others may read or that cannot be parsed fails, with error a line
  // saying which file and where ("path:line: what"). When it does not, the
  // seed (the configuration's users) is checked against the limits and
  // written as the first set. A leftover new file of a change that was cut
  // off is removed. NULL on failure.
  static std::unique_ptr<Store> open(const std::string &path, const std::vector<User> &seed, const Limits &limits,
                                     std::string &error);

  // The current users; valid for as long as the caller holds it.
  std::shared_ptr<const Set> snapshot() const { return current_.get(); }
  const Limits &limits() const { return limits_; }

  // The users operations, each all or nothing: either every user of the
  // request is created, deleted or changed, or none is and the first
  // refusal is returned (with the name it concerns in which, when given).
  Refusal create(const std::vector<User> &added, std::string *which = nullptr);
  Refusal remove(const std::vector<std::string> &names, std::string *which = nullptr);
  Refusal change(const std::vector<Change> &changes, std::string *which = nullptr);

  // Called with every new set once it is stored and published, under the
  // writer's lock (so in the order of the changes).
  void on_change(std::function<void(const Set &)> listener);

  // Test seam: runs after the new file is written and synced and before it
  // replaces the old one.
  void set_before_rename(std::function<void()> hook) { before_rename_ = std::move(hook); }

  // A store of first kept in path (as open() makes it), or in memory only
  // when path is empty.
  Store(std::string path, const Limits &limits, std::shared_ptr<const Set> first);

private:
  Refusal commit(std::vector<User> next) KIVD_REQUIRES(writer_);

  std::string path_;
  Limits limits_;
  security::Published<Set> current_;
  core::Mutex writer_;
  std::vector<std::function<void(const Set &)>> listeners_ KIVD_GUARDED_BY(writer_);
  std::function<void()> before_rename_;
};

// The users' passwords by name, as the UsernameToken check takes them.
std::map<std::string, std::string> passwords(const Set &set);

// The daemon's users, for the users operations: set while the server runs,
// NULL otherwise.
Store *device_store();
void set_device_store(Store *store);

// Parses the text of a users file; on failure returns nullopt with error
// "<label>:<line>: <what>".
std::optional<std::vector<User>> parse(std::string_view text, const std::string &label, std::string &error);
// The text of a users file holding these users.
std::string format(const Set &set);

} // namespace kivd::users
