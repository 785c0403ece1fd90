/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A resource shared out among the users and client addresses that ask for
// it (parked requests, workers): at most total held at once; of those, a
// reserve that only administrators may take; and at most per_user for one
// user below an administrator and per_address for one client address
// (administrators aside; an anonymous holder has its address's share
// alone). Not locked: its owner serializes the calls.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace kivd::core {

struct share_limits {
  size_t total, reserve, per_user, per_address;
};

// Who holds a share: the user ("" for anonymous) and the address.
struct share_holder {
  std::string user, address;
  bool administrator = false;
};

class share_counts {
public:
  explicit share_counts(share_limits limits) : limits_(limits) {}

  const share_limits &limits() const { return limits_; }
  void set_limits(share_limits limits) { limits_ = limits; }

  // Whether h may take one more now.
  bool fits(const share_holder &h) const {
    if (all_ >= limits_.total)
      return false;
    if (h.administrator)
      return true;
    return not_administrators_ < limits_.total - limits_.reserve &&
           (h.user.empty() || count(per_user_, h.user) < limits_.per_user) &&
           count(per_address_, h.address) < limits_.per_address;
  }
  // Takes one for h when it fits; false otherwise.
  bool take(const share_holder &h) {
    if (!fits(h))
      return false;
    all_++;
    if (!h.administrator) {
      not_administrators_++;
      if (!h.user.empty())
        per_user_[h.user]++;
      per_address_[h.address]++;
    }
    return true;
  }
  // Gives back what take() took for h.
  void give_back(const share_holder &h) {
    all_--;
    if (h.administrator)
      return;
    not_administrators_--;
    if (!h.user.empty() && --per_user_[h.user] == 0)
      per_user_.erase(h.user);
    if (--per_address_[h.address] == 0)
      per_address_.erase(h.address);
  }
  size_t held() const { return all_; }

private:
  static size_t count(const std::unordered_map<std::string, size_t> &m, const std::string &key) {
    auto it = m.find(key);
    return it != m.end() ? it->second : 0;
  }
  share_limits limits_;
  size_t all_ = 0, not_administrators_ = 0;
  std::unordered_map<std::string, size_t> per_user_, per_address_;
};

} // namespace kivd::core
