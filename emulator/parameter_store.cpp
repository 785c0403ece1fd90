// SPDX-License-Identifier: LGPL-2.1-or-later
#include "parameter_store.h"

namespace kivemu {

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
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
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

void ParameterStore::set(const std::string &name, const std::string &value) {
  std::lock_guard lock(mutex_);
  values_[name] = value;
}

void ParameterStore::remove(const std::string &name) {
  std::lock_guard lock(mutex_);
  values_.erase(name);
}

std::vector<std::string> ParameterStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto &[name, value] : values_)
    out.push_back(name);
  return out;
}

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
