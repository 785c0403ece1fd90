// SPDX-License-Identifier: LGPL-2.1-or-later
// Profiles created and deleted by the daemon: each is a group of the
// camera's parameters (root.Media.Profile.<token>, added and removed through
// the parameter service) and a group of the media configuration file, which
// the daemon writes itself. One lock serialises the changes, so that two
// creations never take the same token or group.
#include "camera/camera.h"
#include "dbus_peers.h"
#include "holders.h"
#include "camera/link.h"
#include "camera/media_file.h"
#include "camera/model.h"
#include "camera/parameters.h"
#include "core/mutex.h"

namespace kivd::camera {
namespace {

namespace peer = kiv::peers::parameters;

core::Mutex changes_lock;

enum class GroupCall { done, exists, failed };

GroupCall call_parameters(const char *method, const std::string &group, GVariant *args) {
  link::Reply r = link::call(peer::bus_name, peer::object_path, peer::interface, method, args, "()");
  // The group's values are read again, whatever came of it.
  model::forget(group + ".");
  if (r)
    return GroupCall::done;
  if (r.error == link::Error::group_exists)
    return GroupCall::exists;
  g_warning("media profiles: %s refused: %s", method, r.message.c_str());
  return GroupCall::failed;
}

GroupCall add_group(const std::string &token, const std::string &name) {
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&values, "{ss}", "Name", name.c_str());
  // Tokens are unique and no fixed profile streams below /media/created/.
  g_variant_builder_add(&values, "{ss}", "StreamPath", ("/media/created/" + token).c_str());
  return call_parameters(peer::add_group, param::profile_group(token),
                         g_variant_new("(sa{ss})", param::profile_group(token).c_str(), &values));
}

bool remove_group(const std::string &token) {
  return call_parameters(peer::remove_group, param::profile_group(token),
                         g_variant_new("(s)", param::profile_group(token).c_str())) == GroupCall::done;
}

} // namespace

ProfileChange create_profile(std::string &token, const std::string &name) {
  core::MutexLock lock(changes_lock);
  std::string error;
  std::optional<std::vector<media_file::FileProfile>> have = media_file::profiles(media_file::default_path, error);
  if (!have.has_value()) {
    g_warning("media profiles: %s", error.c_str());
    return ProfileChange::failed;
  }
  if (have->size() >= max_profiles)
    return ProfileChange::full;
  auto taken = [&](const std::string &t) {
    for (const media_file::FileProfile &p : *have)
      if (p.token == t)
        return true;
    return false;
  };
  GroupCall added = GroupCall::failed;
  if (!token.empty()) {
    if (taken(token))
      return ProfileChange::exists;
    added = add_group(token, name);
  } else {
    // The first free "Profile_<n>"; a group the camera has without a profile
    // of the file is passed over too.
    for (unsigned n = 1; n <= 2 * max_profiles + 64 && added != GroupCall::done; n++) {
      std::string t = "Profile_" + std::to_string(n);
      if (taken(t))
        continue;
      if ((added = add_group(t, name)) == GroupCall::done)
        token = t;
      else if (added == GroupCall::failed)
        break;
    }
  }
  if (added != GroupCall::done)
    return added == GroupCall::exists ? ProfileChange::exists : ProfileChange::failed;
  media_file::Change written = media_file::add_profile(media_file::default_path, token, name, error);
  if (written == media_file::Change::done)
    return ProfileChange::done;
  // No half profile: the camera's group goes again.
  if (written == media_file::Change::failed)
    g_warning("media profiles: %s", error.c_str());
  if (!remove_group(token))
    g_warning("media profiles: the parameters of profile %s stay behind", token.c_str());
  return written == media_file::Change::exists ? ProfileChange::exists : ProfileChange::failed;
}

ProfileChange delete_profile(const std::string &token) {
  core::MutexLock lock(changes_lock);
  std::string error;
  switch (media_file::remove_profile(media_file::default_path, token, error)) {
  case media_file::Change::done: break;
  case media_file::Change::fixed: return ProfileChange::fixed;
  case media_file::Change::missing: return ProfileChange::missing;
  case media_file::Change::exists:
  case media_file::Change::failed: g_warning("media profiles: %s", error.c_str()); return ProfileChange::failed;
  }
  // The profile is gone with the file's group; parameters left behind are
  // no profile, and a later creation of the token is refused by the camera.
  if (!remove_group(token))
    g_warning("media profiles: the parameters of deleted profile %s stay behind", token.c_str());
  return ProfileChange::done;
}

} // namespace kivd::camera
