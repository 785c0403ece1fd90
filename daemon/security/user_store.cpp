// SPDX-License-Identifier: LGPL-2.1-or-later
// The users file: one header line, then one line per user, the level by its
// ONVIF name and the name and password in Base64 (so that any character of
// either fits a line):
//   kiv-onvif-users 1
//   Administrator YWRtaW4= czNjcmV0
#include "security/user_store.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file.h"
#include "base64.h"
#include "holders.h"

namespace kivd::users {
namespace {

// Holds the users in memory as an immutable Set and on disk as a file that is rewritten whole.
// Store::open() parses the file, or creates it from the seed when there is none. create(),
// remove() and change() each take writer_, build the complete next list from the current Set and
// hand it to commit(), which writes the file, then publishes the Set, then tells the listeners. A
// request refused on the way to commit() leaves both file and memory untouched.
constexpr std::string_view header = "kiv-onvif-users 1";

bool has_control(std::string_view s) {
  // The bytes are taken as unsigned so that those of multi-byte UTF-8 characters, 0x80 and above,
  // do not turn negative and pass for control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f)
      return true;
  return false;
}

std::string base64(std::string_view s) {
  // GLib allocates the result; the return copies it into a string before g_autofree releases it.
  g_autofree gchar *b = g_base64_encode(reinterpret_cast<const guchar *>(s.data()), s.size());
  return b;
}

// Writes set to path, replacing the file atomically; on failure returns
// false with error set, path unchanged.
bool write_file(const std::string &path, const Set &set, const std::function<void()> &before_rename, std::string &error) {
  std::string text = format(set);
  // The mode must stay without group and other bits, or read_file() would refuse the file at the
  // next start.
  bool ok = atomic_file::replace(path, text, error, 0600, before_rename);
  // The text held passwords: wipe the copy.
  memset(text.data(), 0, text.size());
  return ok;
}

// Reads path into text; the file must be a regular file readable by its
// owner only. On failure returns false with error set; absent (ENOENT)
// sets missing instead.
bool read_file(const std::string &path, std::string &text, bool &missing, std::string &error) {
  missing = false;
  // With O_NOFOLLOW a symbolic link as the last part of the path makes the open fail, and
  // O_CLOEXEC keeps the descriptor out of programs the daemon executes.
  kiv::unique_fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      missing = true;
      return false;
    }
    error = "cannot open " + path + ": " + g_strerror(errno);
    return false;
  }
  struct stat st = {};
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // even if the path is replaced meanwhile.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  // Mode 0640 leaves 040 here and is refused; 0600 and 0400 leave nothing and pass.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    g_autofree gchar *mode = g_strdup_printf("%04o", static_cast<unsigned>(st.st_mode & 07777));
    error = path + " holds passwords and is open to others (mode " + mode +
            "): refused; it must be readable by the daemon only (chmod 600)";
    return false;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = "cannot read " + path + ": " + g_strerror(errno);
      return false;
    }
    if (n == 0)
      break;
    text.append(buf, static_cast<size_t>(n));
    // Tested after each block, so text outgrows the limit by at most one buffer before the read
    // stops.
    if (text.size() > 1024 * 1024) {
      error = path + " is larger than any users file (1 MiB)";
      return false;
    }
  }
  memset(buf, 0, sizeof buf);
  return true;
}

// Counts code points, not bytes: a two-byte letter counts once. The text must already be valid
// UTF-8, which is why check_user() validates before it measures.
size_t characters(std::string_view s) {
  return static_cast<size_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())));
}

bool valid_utf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

// Of valid UTF-8: whether its first or last character is a space.
bool spaced(const std::string &s) {
  if (s.empty())
    return false;
  // Steps back from the end to the start of the last character, which may be several bytes long;
  // looking at the last byte alone would miss a space outside ASCII.
  const char *last = g_utf8_find_prev_char(s.c_str(), s.c_str() + s.size());
  return g_unichar_isspace(g_utf8_get_char(s.c_str())) || (last != nullptr && g_unichar_isspace(g_utf8_get_char(last)));
}

} // namespace

Set::Set(std::vector<User> all) {
  for (User &u : all) {
    // The key is copied before u is moved from. emplace keeps the first of two users with one name
    // and drops the second silently, so callers must rule out duplicates beforehand.
    std::string name = u.name;
    users_.emplace(std::move(name), std::move(u));
  }
}

const User *Set::find(std::string_view name) const {
  auto it = users_.find(name);
  return it != users_.end() ? &it->second : nullptr;
}

size_t Set::administrators() const {
  size_t n = 0;
  for (const auto &[name, u] : users_)
    n += u.level == policy::user_level::administrator;
  return n;
}

const char *to_string(Refusal r) {
  switch (r) {
  case Refusal::none: return "done";
  case Refusal::name_clash: return "the user name exists already";
  case Refusal::name_too_long: return "the user name is too long";
  case Refusal::name_too_short: return "the user name is empty";
  case Refusal::name_invalid: return "the user name is not UTF-8 or holds a control character";
  case Refusal::name_spaced: return "the user name begins or ends with a space";
  case Refusal::password_too_long: return "the password is too long";
  case Refusal::password_too_weak: return "the password is empty";
  case Refusal::password_invalid: return "the password is not UTF-8 or holds a control character";
  case Refusal::too_many_users: return "no more users fit";
  case Refusal::anonymous_level: return "a user cannot have the level Anonymous";
  case Refusal::name_missing: return "no user has that name";
  case Refusal::last_administrator: return "the last administrator cannot be deleted or demoted";
  case Refusal::storage: return "the users could not be stored";
  }
  return "?";
}

// Reports the first rule broken, name before password and password before level. Limits are in
// characters, so a name of 20 two-byte letters passes a limit of 20.
Refusal check_user(const User &u, const Limits &limits) {
  if (u.name.empty())
    return Refusal::name_too_short;
  if (!valid_utf8(u.name) || has_control(u.name))
    return Refusal::name_invalid;
  if (characters(u.name) > limits.max_name)
    return Refusal::name_too_long;
  if (u.password.empty())
    return Refusal::password_too_weak;
  if (!valid_utf8(u.password) || has_control(u.password))
    return Refusal::password_invalid;
  if (characters(u.password) > limits.max_password)
    return Refusal::password_too_long;
  if (u.level != policy::user_level::administrator && u.level != policy::user_level::operator_ &&
      u.level != policy::user_level::user)
    return Refusal::anonymous_level;
  return Refusal::none;
}

// All or nothing: the first bad line ends the parse with its number in error and no users
// returned. The length limits of check_user() are not applied here, so stored users that exceed
// them still load.
std::optional<std::vector<User>> parse(std::string_view text, const std::string &label, std::string &error) {
  std::vector<User> out;
  std::set<std::string, std::less<>> seen;
  size_t line_no = 0;
  auto fail = [&](const std::string &what) {
    error = label + ":" + std::to_string(line_no) + ": " + what;
    return std::nullopt;
  };
  bool have_header = false;
  while (!text.empty()) {
    line_no++;
    size_t end = text.find('\n');
    // format() ends each line, the last included, with a newline. A file cut inside the last
    // password is thus caught here instead of loading with a shorter password.
    if (end == std::string_view::npos)
      return fail("line not ended (a cut-off file)");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!have_header) {
      if (line != header)
        return fail("not a users file (the first line must be \"" + std::string(header) + "\")");
      have_header = true;
      continue;
    }
    size_t sp1 = line.find(' ');
    // Without a first space, sp2 becomes npos as well, so the next test covers both cases. For
    // "User dQ== cA==", sp1 is 4 and sp2 is 9: the name is the 4 characters from 5, the password
    // starts at 10.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
      return fail("expected a level, a name and a password separated by single spaces");
    std::optional<policy::user_level> level = policy::parse_level(line.substr(0, sp1));
    if (!level)
      return fail("the level must be Administrator, Operator or User");
    User u;
    u.level = *level;
    if (!kiv::decode_base64(line.substr(sp1 + 1, sp2 - sp1 - 1), u.name))
      return fail("the user name is not Base64");
    if (!kiv::decode_base64(line.substr(sp2 + 1), u.password))
      return fail("the password is not Base64");
    if (u.password.empty() || !valid_utf8(u.password) || has_control(u.password))
      return fail("the password is empty, not UTF-8 or holds a control character");
    if (u.name.empty() || !valid_utf8(u.name) || has_control(u.name))
      return fail("the user name is empty, not UTF-8 or holds a control character");
    // Checked on the decoded name, because Set would otherwise keep only the first of the two
    // without a word.
    if (!seen.insert(u.name).second)
      return fail("a second user of the same name");
    out.push_back(std::move(u));
  }
  // Reached without a header only when the text was empty, as a wrong first line has failed
  // already. The loop never ran, so the line number is set to 1 by hand.
  if (!have_header) {
    line_no = 1;
    return fail("empty (not a users file)");
  }
  return out;
}

std::map<std::string, std::string> passwords(const Set &set) {
  std::map<std::string, std::string> out;
  for (const auto &[name, u] : set.all())
    out.emplace(name, u.password);
  return out;
}

namespace {
// The pointer is not owned: whoever sets it must keep the Store alive until it is cleared and no
// caller still uses it.
std::atomic<Store *> the_store{nullptr};
} // namespace

Store *device_store() { return the_store.load(); }
void set_device_store(Store *store) { the_store.store(store); }

// The inverse of parse(). Base64 contains neither spaces nor newlines, so the separators stay
// unambiguous whatever the name or password holds. The result carries the passwords in recoverable
// form, and write_file() wipes its copy.
std::string format(const Set &set) {
  std::string out(header);
  out += '\n';
  for (const auto &[name, u] : set.all()) {
    out += policy::to_string(u.level);
    out += ' ';
    out += base64(u.name);
    out += ' ';
    out += base64(u.password);
    out += '\n';
  }
  return out;
}

Store::Store(std::string path, const Limits &limits, std::shared_ptr<const Set> first)
    : path_(std::move(path)), limits_(limits), current_(std::move(first)) {}

std::unique_ptr<Store> Store::open(const std::string &path, const std::vector<User> &seed, const Limits &limits,
                                   std::string &error) {
  // A new file left by a change that was cut off before its rename: the
  // change never happened.
  unlink((path + ".new").c_str());
  std::string text;
  bool missing = false;
  if (read_file(path, text, missing, error)) {
    // parse() decodes into strings of its own, so the raw text can be wiped right after, whether
    // or not it succeeded.
    std::optional<std::vector<User>> loaded = parse(text, path, error);
    memset(text.data(), 0, text.size());
    if (!loaded)
      return nullptr;
    if (loaded->size() > limits.max_users) {
      error = path + ": " + std::to_string(loaded->size()) + " users, more than the " +
              std::to_string(limits.max_users) + " the device supports";
      return nullptr;
    }
    return std::make_unique<Store>(path, limits, std::make_shared<const Set>(std::move(*loaded)));
  }
  // A file that exists but cannot be read or is refused stops the start. Falling through to the
  // seed would overwrite the stored users.
  if (!missing)
    return nullptr;

  // First start: the configuration's users, under the same rules as the
  // users operations.
  if (seed.size() > limits.max_users) {
    error = "[users] has " + std::to_string(seed.size()) + " users, more than the " + std::to_string(limits.max_users) +
            " the device supports";
    return nullptr;
  }
  std::set<std::string> names;
  for (const User &u : seed) {
    Refusal r = check_user(u, limits);
    // The insert runs only for a user that passed check_user(), so a name error is reported as
    // such and not as a clash.
    if (r == Refusal::none && !names.insert(u.name).second)
      r = Refusal::name_clash;
    if (r != Refusal::none) {
      // The name may be what is wrong with it: it is not quoted when it is
      // not valid text.
      std::string who = valid_utf8(u.name) && !has_control(u.name) ? u.name : "(a user)";
      error = "[users] " + who + ": " + to_string(r);
      return nullptr;
    }
  }
  auto first = std::make_shared<const Set>(seed);
  // Written before the Store exists: a first start that cannot save its users fails, and later
  // starts read this file and ignore the seed.
  if (!write_file(path, *first, nullptr, error))
    return nullptr;
  return std::make_unique<Store>(path, limits, std::move(first));
}

// The listener is not called for the present users, only from commit() on later changes. It then
// runs with writer_ held, so changes arrive one at a time and in order, and it must not wait for
// another change to this Store.
void Store::on_change(std::function<void(const Set &)> listener) {
  core::MutexLock lock(writer_);
  listeners_.push_back(std::move(listener));
}

// Must be called with writer_ held, as its three callers do; otherwise two changes built from the
// same Set could overwrite each other.
Refusal Store::commit(std::vector<User> next) {
  auto set = std::make_shared<const Set>(std::move(next));
  std::string error;
  // An empty path means the users live in memory only. Otherwise the write comes first, so a
  // failed one returns before readers or listeners see users that were not stored.
  if (!path_.empty() && !write_file(path_, *set, before_rename_, error)) {
    g_warning("users: %s; the users are unchanged", error.c_str());
    return Refusal::storage;
  }
  current_.publish(set);
  for (auto &listener : listeners_)
    listener(*set);
  return Refusal::none;
}

namespace {

std::vector<User> users_of(const Set &set) {
  std::vector<User> out;
  out.reserve(set.size());
  for (const auto &[name, u] : set.all())
    out.push_back(u);
  return out;
}

Refusal refuse(Refusal r, const std::string &name, std::string *which) {
  if (which != nullptr)
    *which = name;
  return r;
}

} // namespace

// Adds all the users or none: next is a private copy until commit(). On refusal, which receives
// the name of the user at fault.
Refusal Store::create(const std::vector<User> &added, std::string *which) {
  core::MutexLock lock(writer_);
  std::shared_ptr<const Set> now = current_.get();
  std::vector<User> next = users_of(*now);
  std::set<std::string, std::less<>> names;
  for (const User &u : added) {
    Refusal r = check_user(u, limits_);
    // Names are compared as they are, by the password checks as by the
    // levels: a new name may not differ from another by spaces around it
    // alone. (Users stored before keep theirs.)
    if (r == Refusal::none && spaced(u.name))
      r = Refusal::name_spaced;
    // The first test finds clashes with existing users, the second with users earlier in the same
    // request, which are not in now yet.
    if (r == Refusal::none && (now->find(u.name) != nullptr || !names.insert(u.name).second))
      r = Refusal::name_clash;
    if (r != Refusal::none)
      return refuse(r, u.name, which);
    next.push_back(u);
  }
  // Counted once all the users have passed, so a faulty user is reported before a lack of room.
  // With 8 users and a limit of 10, adding 3 gives 11 and none is added.
  if (next.size() > limits_.max_users)
    return refuse(Refusal::too_many_users, added.empty() ? std::string() : added.back().name, which);
  return added.empty() ? Refusal::none : commit(std::move(next));
}

Refusal Store::remove(const std::vector<std::string> &names, std::string *which) {
  core::MutexLock lock(writer_);
  std::shared_ptr<const Set> now = current_.get();
  std::set<std::string, std::less<>> gone;
  size_t admins = now->administrators();
  for (const std::string &name : names) {
    const User *u = now->find(name);
    if (u == nullptr)
      return refuse(Refusal::name_missing, name, which);
    // A name given twice is removed once. Without this skip, naming one of two administrators
    // twice would count down from 2 to 0 and be refused as removing the last.
    if (!gone.insert(name).second)
      continue;
    // Only removed administrators lower the count, so a set that has none to begin with can still
    // lose its other users.
    if (u->level == policy::user_level::administrator && --admins == 0)
      return refuse(Refusal::last_administrator, name, which);
  }
  if (gone.empty())
    return Refusal::none;
  std::vector<User> next;
  for (const auto &[name, u] : now->all())
    if (gone.count(name) == 0)
      next.push_back(u);
  return commit(std::move(next));
}

Refusal Store::change(const std::vector<Change> &changes, std::string *which) {
  core::MutexLock lock(writer_);
  std::shared_ptr<const Set> now = current_.get();
  // Changes go to this copy in order, so a second change to the same user builds on the first and
  // wins.
  std::map<std::string, User, std::less<>> next(now->all().begin(), now->all().end());
  for (const Change &c : changes) {
    auto it = next.find(c.name);
    if (it == next.end())
      return refuse(Refusal::name_missing, c.name, which);
    User u = it->second;
    // A change without a password yields an empty one, which check_user() refuses as
    // password_too_weak; the old password is not carried over.
    u.password = c.password.value_or(std::string());
    u.level = c.level;
    Refusal r = check_user(u, limits_);
    if (r != Refusal::none)
      return refuse(r, c.name, which);
    it->second = std::move(u);
  }
  // Counted after all the changes, so one request may demote the only administrator and promote
  // another user, in either order.
  size_t admins = 0;
  for (const auto &[name, u] : next)
    admins += u.level == policy::user_level::administrator;
  // A set that had no administrator before may still be changed. In the search below, find()
  // cannot return null, since each changed name was found in the copy of now.
  if (admins == 0 && now->administrators() > 0) {
    // The change that demotes the last administrator is the one to name.
    for (auto c = changes.rbegin(); c != changes.rend(); ++c)
      if (now->find(c->name)->level == policy::user_level::administrator)
        return refuse(Refusal::last_administrator, c->name, which);
  }
  if (changes.empty())
    return Refusal::none;
  std::vector<User> out;
  out.reserve(next.size());
  for (auto &[name, u] : next)
    out.push_back(std::move(u));
  return commit(std::move(out));
}

} // namespace kivd::users
