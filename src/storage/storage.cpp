// SPDX-License-Identifier: LGPL-2.1-or-later
// Paths of the recording configuration files on the default recording
// storage. The storage id, its mount directory and the three paths are
// cached; the directory and the paths are dropped when the id changes.
//
// Lock order: g__default_storage_id_lock, then a path lock, then
// g__main_dir_path_lock. A path request holds the id lock until it is done,
// so the id cannot change under it: what it hands out and what it caches
// always belong to the id it read.
#include "kivutil.h"

#include <gio/gio.h>

#include "common/dbus_peers.h"
#include "common/holders.h"
#include "common/log.h"

extern "C" {
KIV_EXPORT GMutex g__default_storage_id_lock;
KIV_EXPORT GMutex g__main_dir_path_lock;
KIV_EXPORT GMutex g__tracks_config_path_lock;
KIV_EXPORT GMutex g__recordings_config_path_lock;
KIV_EXPORT GMutex g__recording_jobs_config_path_lock;
}

namespace {

gchar *default_storage_id;
gchar *main_dir_path;
gchar *tracks_config_path;
gchar *recordings_config_path;
gchar *recording_jobs_config_path;

void clear(GMutex *lock, gchar **cached) {
  kiv::mutex_guard guard(lock);
  g_clear_pointer(cached, g_free);
}

// Records id as the default storage; when it differs from the cached one,
// the directory and the paths of the former storage are dropped. The caller
// holds g__default_storage_id_lock.
void update_default_storage_id(const gchar *id) {
  if (g_strcmp0(id, default_storage_id) == 0)
    return;
  g_free(default_storage_id);
  default_storage_id = g_strdup(id);
  clear(&g__main_dir_path_lock, &main_dir_path);
  clear(&g__recordings_config_path_lock, &recordings_config_path);
  clear(&g__recording_jobs_config_path_lock, &recording_jobs_config_path);
  clear(&g__tracks_config_path_lock, &tracks_config_path);
}

// Fills main_dir_path for the cached storage id unless it is set. The caller
// holds the id lock and its path lock.
gboolean get_main_dir_path(GError **error) {
  kiv::mutex_guard guard(&g__main_dir_path_lock);
  if (main_dir_path != nullptr)
    return TRUE;
  gchar *dir = nullptr;
  if (!kiv_util_get_storage_mount_dir(default_storage_id, &dir, error))
    return FALSE;
  main_dir_path = dir;
  return TRUE;
}

gboolean config_file_path(GMutex *lock, gchar **cached, const char *file, gchar **path, GError **error) {
  kiv::gunique<> id;
  {
    gchar *read = nullptr;
    if (!kiv_util_get_default_storage_id(&read, error))
      return FALSE;
    id.reset(read);
  }
  kiv::mutex_guard id_guard(&g__default_storage_id_lock);
  update_default_storage_id(id.get());
  kiv::mutex_guard path_guard(lock);
  if (*cached == nullptr) {
    if (!get_main_dir_path(error))
      return FALSE;
    kiv::mutex_guard dir_guard(&g__main_dir_path_lock);
    *cached = g_strdup_printf("%s/%s/%s", main_dir_path, "ws/onvif/recording", file);
  }
  *path = g_strdup(*cached);
  return TRUE;
}

} // namespace

extern "C" {

KIV_EXPORT gboolean kiv_util_get_default_storage_id(gchar **id, GError **error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(id != NULL, FALSE);
  gchar *value = kiv_util_get_parameter("root.Recording.DefaultDiskId");
  if (value == nullptr) {
    g_set_error_literal(error, g_quark_from_string("KIV_utils_storage"), 0, "Failed to get the default storage id");
    return FALSE;
  }
  *id = value;
  return TRUE;
}

KIV_EXPORT gboolean kiv_util_get_storage_mount_dir(const gchar *storage_id, gchar **dir, GError **error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(storage_id != NULL, FALSE);
  KIV_RETURN_VAL_IF_FAIL(dir != NULL, FALSE);
  GError *local = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &local);
  if (bus == nullptr) {
    g_propagate_error(error, local);
    return FALSE;
  }
  g_autoptr(GDBusProxy) proxy = g_dbus_proxy_new_sync(
      bus,
      static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS),
      nullptr, kiv::peers::storage::bus_name, kiv::peers::storage::object_path, kiv::peers::storage::interface, nullptr,
      &local);
  if (proxy == nullptr) {
    g_propagate_error(error, local);
    return FALSE;
  }
  g_autoptr(GVariant) reply =
      g_dbus_proxy_call_sync(proxy, kiv::peers::storage::get_storage_info, g_variant_new("(s)", storage_id),
                             G_DBUS_CALL_FLAGS_NONE, kiv::peers::default_timeout_ms, nullptr, &local);
  gboolean result = FALSE;
  if (local == nullptr && reply != nullptr) {
    // A reply without the mount directory is a failure of the storage
    // service.
    constexpr size_t member_index = kiv::peers::storage::mount_dir_member;
    g_autoptr(GVariant) member = g_variant_is_container(reply) && g_variant_n_children(reply) > member_index
                                     ? g_variant_get_child_value(reply, member_index)
                                     : nullptr;
    if (member != nullptr && g_variant_is_of_type(member, G_VARIANT_TYPE_STRING)) {
      *dir = g_variant_dup_string(member, nullptr);
      result = TRUE;
    } else {
      g_set_error(&local, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE,
                  "GetStorageInfo replied %s, without the mount directory as member 2", g_variant_get_type_string(reply));
    }
  }
  if (local != nullptr)
    g_propagate_error(error, local);
  return result;
}

KIV_EXPORT gboolean kiv_util_get_onvif_recording_tracks_config_file_path(gchar **path, GError **error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(path != NULL, FALSE);
  return config_file_path(&g__tracks_config_path_lock, &tracks_config_path, "tracks.conf", path, error);
}

KIV_EXPORT gboolean kiv_util_get_onvif_recordings_config_file_path(gchar **path, GError **error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(path != NULL, FALSE);
  return config_file_path(&g__recordings_config_path_lock, &recordings_config_path, "recordings.conf", path, error);
}

KIV_EXPORT gboolean kiv_util_get_onvif_recording_jobs_config_file_path(gchar **path, GError **error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(path != NULL, FALSE);
  return config_file_path(&g__recording_jobs_config_path_lock, &recording_jobs_config_path, "recording_jobs.conf", path,
                          error);
}

} // extern "C"
