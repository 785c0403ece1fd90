// SPDX-License-Identifier: LGPL-2.1-or-later
#include "parameter_store.h"

namespace kivemu {
namespace {

// The families whose members groups may be added to.
constexpr const char *growable_families[] = {"root.Media.Profile"};

// The family of group ("root.Media.Profile" of "root.Media.Profile.P"), with
// *member set to its member's name; nullptr when group is no member of one
// (a name of other characters, or deeper down).
const char *family_of(const std::string &group, std::string *member) {
  for (const char *family : growable_families) {
    const std::string prefix = std::string(family) + ".";
    // The size test turns away a prefix with nothing after its dot, so m below has at least one
    // character.
    if (group.size() <= prefix.size() || group.compare(0, prefix.size(), prefix) != 0)
      continue;
    std::string m = group.substr(prefix.size());
    if (m.size() > ParameterStore::max_member_length)
      return nullptr;
    // A dot is refused too, so "root.Media.Profile.P.Sub" belongs to no family although its prefix
    // matches.
    for (char c : m)
      if (!g_ascii_isalnum(c) && c != '_' && c != '-')
        return nullptr;
    *member = std::move(m);
    return family;
  }
  return nullptr;
}

// Whether name is below group ("G.K" and deeper).
bool below(const std::string &name, const std::string &group) {
  // The dot has to stand right after the group, which keeps "root.PTZ2.X" from counting as below
  // "root.PTZ".
  return name.size() > group.size() + 1 && name.compare(0, group.size(), group) == 0 && name[group.size()] == '.';
}

} // namespace

// Reads everything into locals first, so a failed read leaves the store as it was. Listeners stay
// registered but are not told of the new contents.
bool ParameterStore::load(const std::string &path, GError **error) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, error))
    return false;
  std::map<std::string, std::string> values;
  g_auto(GStrv) groups = g_key_file_get_groups(file, nullptr);
  for (gchar **group = groups; *group != nullptr; ++group) {
    g_auto(GStrv) keys = g_key_file_get_keys(file, *group, nullptr, error);
    if (keys == nullptr)
      return false;
    for (gchar **key = keys; *key != nullptr; ++key) {
      // Raw values: a parameter is a string, escapes and all.
      g_autofree gchar *value = g_key_file_get_value(file, *group, *key, error);
      if (value == nullptr)
        return false;
      values[std::string(*group) + "." + *key] = value;
    }
  }
  // The keys of every loaded member of a growable family.
  std::map<std::string, std::set<std::string>> family_keys;
  for (const auto &[name, value] : values) {
    // Splits "root.Media.Profile.P.Name" into the group "root.Media.Profile.P" and the key "Name".
    // Names were joined with a dot above, so one is always found.
    size_t dot = name.rfind('.');
    std::string member;
    // The keys are the union over the members: if P1 has A and P2 has B, an added group gets both
    // A and B.
    if (const char *family = family_of(name.substr(0, dot), &member))
      family_keys[family].insert(name.substr(dot + 1));
  }
  // Taken only after the file is read, and held for the whole exchange, so other threads see
  // either the old contents or the new.
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
  family_keys_ = std::move(family_keys);
  added_groups_.clear();
  refused_.clear();
  syncs_ = 0;
  return true;
}

std::optional<std::string> ParameterStore::get(const std::string &name) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(name);
  if (it == values_.end())
    return std::nullopt;
  return it->second;
}

bool ParameterStore::contains(const std::string &name) const {
  std::lock_guard lock(mutex_);
  return values_.count(name) != 0;
}

// Checks neither whether the name exists nor whether it is refused; that is left to the caller.
// Listeners are told even when the value stays the same.
void ParameterStore::set(const std::string &name, const std::string &value) {
  {
    // The lock ends with this block: mutex_ is not recursive, so a listener that reads the store
    // from tell() would otherwise block on it.
    std::lock_guard lock(mutex_);
    values_[name] = value;
  }
  tell({{name, value}});
}

void ParameterStore::remove(const std::string &name) {
  size_t removed = 0;
  {
    std::lock_guard lock(mutex_);
    removed = values_.erase(name);
  }
  // Removing a name the store does not have is no change, so nobody is told.
  if (removed != 0)
    tell({{name, std::nullopt}});
}

unsigned ParameterStore::listen(Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace(next_listener_, std::move(listener));
  return next_listener_++;
}

void ParameterStore::unlisten(unsigned id) {
  // Waits for a tell() under way on another thread, so once this returns the listener is not
  // called again.
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void ParameterStore::tell(const std::vector<Change> &changes) {
  // Held while the listeners run. A listener may read the store, but one that changes it, or calls
  // listen or unlisten, would lock this mutex a second time on the same thread.
  std::lock_guard lock(listeners_mutex_);
  for (const auto &[id, listener] : listeners_)
    for (const Change &c : changes)
      listener(c.first, c.second);
}

std::vector<std::string> ParameterStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto &[name, value] : values_)
    out.push_back(name);
  return out;
}

// All checks and writes happen under one hold of mutex_, and the checks come first, so a refused
// group leaves nothing behind.
ParameterStore::GroupChange ParameterStore::add_group(const std::string &group,
                                                      const std::map<std::string, std::string> &values) {
  std::string member;
  const char *family = family_of(group, &member);
  if (family == nullptr)
    return GroupChange::outside;
  std::unique_lock lock(mutex_);
  auto keys = family_keys_.find(family);
  if (keys == family_keys_.end())
    return GroupChange::outside; // the data file gives no member to take the keys of
  for (const auto &[key, value] : values)
    if (keys->second.count(key) == 0)
      return GroupChange::unknown_key;
  std::set<std::string> members;
  const std::string prefix = std::string(family) + ".";
  // The map is sorted, so names with the family's prefix lie next to each other and the walk can
  // stop at the first without it.
  for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    // Takes the text up to the next dot, so "P.Name" and "P.Token" both give "P" and the set
    // counts that member once.
    std::string m = it->first.substr(prefix.size(), it->first.find('.', prefix.size()) - prefix.size());
    if (m == member)
      return GroupChange::exists;
    members.insert(std::move(m));
  }
  if (members.size() >= max_members)
    return GroupChange::full;
  const std::string stem = group + ".";
  std::vector<Change> changes;
  // Goes through the family's keys, not the given values, so that the new member has the full set.
  for (const std::string &key : keys->second) {
    auto given = values.find(key);
    std::string value = given != values.end() ? given->second : "";
    values_[stem + key] = value;
    changes.emplace_back(stem + key, std::move(value));
  }
  added_groups_.insert(group);
  lock.unlock();
  tell(changes);
  return GroupChange::done;
}

ParameterStore::GroupChange ParameterStore::remove_group(const std::string &group) {
  std::string member;
  if (family_of(group, &member) == nullptr)
    return GroupChange::outside;
  std::unique_lock lock(mutex_);
  auto first = values_.lower_bound(group + ".");
  // The erase both tests whether the group was added and forgets it. It leaves values_ alone, so
  // first stays valid.
  if (added_groups_.erase(group) == 0)
    return first != values_.end() && below(first->first, group) ? GroupChange::fixed : GroupChange::missing;
  std::vector<Change> changes;
  // Deeper names and those set after the group was added go as well.
  while (first != values_.end() && below(first->first, group)) {
    changes.emplace_back(first->first, std::nullopt);
    first = values_.erase(first);
  }
  lock.unlock();
  tell(changes);
  return GroupChange::done;
}

// Only records the name: set() still writes it, and the caller has to ask refused() first.
void ParameterStore::refuse(const std::string &name, bool refused) {
  std::lock_guard lock(mutex_);
  if (refused)
    refused_.insert(name);
  else
    refused_.erase(name);
}

bool ParameterStore::refused(const std::string &name) const {
  std::lock_guard lock(mutex_);
  return refused_.count(name) != 0;
}

void ParameterStore::note_sync() {
  std::lock_guard lock(mutex_);
  ++syncs_;
}

int ParameterStore::syncs() const {
  std::lock_guard lock(mutex_);
  return syncs_;
}

} // namespace kivemu
