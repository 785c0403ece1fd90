/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The camera's parameter store: dotted names below "root." mapped to string
// values, loaded from a key file. Every service of the emulator reads and
// writes it; it is safe to use from any thread.
#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kivemu {

class ParameterStore {
public:
  // Replaces the contents with a key file: each key K of group G is the
  // parameter "G.K" (group "root.PTZ", key "NbrOfCameras" is
  // "root.PTZ.NbrOfCameras"). False with *error set on a read failure.
  bool load(const std::string &path, GError **error);

  std::optional<std::string> get(const std::string &name) const;
  bool contains(const std::string &name) const;
  // Creates or replaces a parameter.
  void set(const std::string &name, const std::string &value);
  void remove(const std::string &name);
  std::vector<std::string> names() const;

  // Groups of parameters that can be added and removed, below the families
  // the camera lets grow (root.Media.Profile): a member "F.M" with M of
  // letters, digits, '_' and '-' (1 to max_member_length characters) takes
  // the keys of the family's members loaded from the data file; keys not
  // given are created empty. Only groups added this way can be removed:
  // those of the data file are the camera's own.
  enum class GroupChange { done, exists, outside, unknown_key, full, fixed, missing };
  static constexpr size_t max_members = 32;       // per family, loaded ones included
  static constexpr size_t max_member_length = 64; // characters of a member's name
  GroupChange add_group(const std::string &group, const std::map<std::string, std::string> &values);
  GroupChange remove_group(const std::string &group);

  // Names whose writes the parameter service refuses.
  void refuse(const std::string &name, bool refused = true);
  bool refused(const std::string &name) const;

  // Told of every change of a parameter, after it is made and whoever made
  // it: its name and new value, nullopt when it was removed. Listeners run on
  // the thread that made the change, without the store's lock held; the
  // returned id removes one again.
  using Listener = std::function<void(const std::string &name, const std::optional<std::string> &value)>;
  unsigned listen(Listener listener);
  void unlisten(unsigned id);

  // Counts the synchronisations asked for.
  void note_sync();
  int syncs() const;

private:
  using Change = std::pair<std::string, std::optional<std::string>>;
  void tell(const std::vector<Change> &changes);

  mutable std::mutex mutex_;
  // Listeners have a lock of their own, so that one may read the store.
  std::mutex listeners_mutex_;
  std::map<unsigned, Listener> listeners_;
  unsigned next_listener_ = 1;
  std::map<std::string, std::string> values_;
  std::set<std::string> refused_;
  // Per growable family, the keys its loaded members have.
  std::map<std::string, std::set<std::string>> family_keys_;
  std::set<std::string> added_groups_;
  int syncs_ = 0;
};

} // namespace kivemu
