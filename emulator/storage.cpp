// SPDX-License-Identifier: LGPL-2.1-or-later
// The storage service: GetStorageInfo(id) answers (id, kind, mount
// directory, state). The camera has the disks "SD_DISK" and "NetworkShare"
// mounted below /var/spool/storage/; a parameter "root.Storage.<id>.MountPath"
// adds a disk or moves one.
#include "camera.h"
#include "common/dbus_peers.h"

namespace kivemu {
namespace {

// Each call resolves its id afresh in the camera's parameter store and keeps no result, so a mount
// path changed there shows in the next answer.
constexpr const char xml[] = R"(<node>
  <interface name="com.zemb.Storage">
    <method name="GetStorageInfo">
      <arg direction="in" type="s" name="id"/>
      <arg direction="out" type="s" name="id"/>
      <arg direction="out" type="s" name="kind"/>
      <arg direction="out" type="s" name="mount_dir"/>
      <arg direction="out" type="s" name="state"/>
    </method>
  </interface>
</node>)";

class StorageService : public Service {
public:
  explicit StorageService(Camera &camera) : store_(camera.parameters()) {}

  const char *bus_name() const override { return kiv::peers::storage::bus_name; }
  std::vector<std::string> object_paths() const override { return {kiv::peers::storage::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    const gchar *id = nullptr;
    // "&s" borrows the string from call.args: id must not be freed or outlive them.
    g_variant_get(call.args, "(&s)", &id);
    std::string dir;
    // The parameter wins over the built-in directories. An empty value still takes this branch, so
    // even "SD_DISK" then ends in the error below.
    if (auto path = store_.get(std::string("root.Storage.") + id + ".MountPath"))
      dir = *path;
    else if (g_strcmp0(id, "SD_DISK") == 0 || g_strcmp0(id, "NetworkShare") == 0)
      dir = std::string("/var/spool/storage/") + id;
    if (dir.empty()) {
      set_dbus_error(error, kiv::peers::storage::no_such_storage_error, id);
      return nullptr;
    }
    // The kind follows the id alone: a disk "Disk2" added by parameter reports "SD_DISK".
    const char *kind = g_strcmp0(id, "NetworkShare") == 0 ? "NetworkShare" : "SD_DISK";
    // The variant copies its strings, so dir may go when this returns.
    return g_variant_new("(ssss)", id, kind, dir.c_str(), "mounted");
  }

private:
  // Held by reference, so the camera must outlive the service.
  ParameterStore &store_;
};

} // namespace

std::unique_ptr<Service> make_storage_service(Camera &camera) { return std::make_unique<StorageService>(camera); }

} // namespace kivemu
