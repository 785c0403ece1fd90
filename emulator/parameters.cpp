// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameter-handler service: reads, writes and synchronises the
// camera's parameter store.
#include "camera.h"
#include "common/dbus_peers.h"

namespace kivemu {
namespace {

namespace peer = kiv::peers::parameters;

// The argument types must agree with the format strings in call_method, which unpacks and builds
// the variants by them; change both together.
constexpr const char xml[] = R"(<node>
  <interface name="com.zemb.PolicyKitDurvik">
    <method name="GetParameter">
      <arg direction="in" type="s" name="name"/>
      <arg direction="out" type="s" name="value"/>
    </method>
    <method name="GetParameters">
      <arg direction="in" type="as" name="names"/>
      <arg direction="out" type="a{ss}" name="values"/>
    </method>
    <method name="SetParameter">
      <arg direction="in" type="s" name="name"/>
      <arg direction="in" type="s" name="value"/>
    </method>
    <method name="SyncParameters"/>
    <method name="AddGroup">
      <arg direction="in" type="s" name="group"/>
      <arg direction="in" type="a{ss}" name="values"/>
    </method>
    <method name="RemoveGroup">
      <arg direction="in" type="s" name="group"/>
    </method>
    <signal name="ParameterChanged">
      <arg type="s" name="name"/>
      <arg type="s" name="value"/>
    </signal>
  </interface>
</node>)";

// Turns bus calls into calls on the store, and the store's changes into signals. It keeps no
// parameter itself, so changes made elsewhere in the emulator are seen and announced just the
// same.
class ParameterService : public Service {
public:
  // Every change of the store is announced, whoever made it.
  explicit ParameterService(Camera &camera) : store_(camera.parameters()) {
    // Runs on whichever thread changed the store. The signal carries a plain string, so a removed
    // parameter is announced with peer::not_available as its value. Without a connection the
    // change is not announced later either.
    listener_ = store_.listen([&camera](const std::string &name, const std::optional<std::string> &value) {
      if (GDBusConnection *connection = camera.connection())
        g_dbus_connection_emit_signal(connection, nullptr, peer::object_path, peer::interface, peer::parameter_changed,
                                      g_variant_new("(ss)", name.c_str(), value.value_or(peer::not_available).c_str()),
                                      nullptr);
    });
  }
  // The listener holds a reference to the camera and would stay in the store after the service is
  // gone.
  ~ParameterService() override { store_.unlisten(listener_); }
  // A copy would hold the same listener id and remove the listener while the other still needs it.
  ParameterService(const ParameterService &) = delete;
  ParameterService &operator=(const ParameterService &) = delete;

  const char *bus_name() const override { return peer::bus_name; }
  std::vector<std::string> object_paths() const override { return {peer::object_path}; }
  const char *node_xml() const override { return xml; }

  // Returning nullptr with *error unset is success with an empty reply; with *error set it is a
  // failure.
  GVariant *call_method(const MethodCall &call, GError **error) override {
    if (call.method == peer::get_parameter) {
      const gchar *name = nullptr;
      // "&s" lends the string held by call.args, so there is nothing to free and it must not
      // outlive the call.
      g_variant_get(call.args, "(&s)", &name);
      return g_variant_new("(s)", store_.get(name).value_or(peer::not_available).c_str());
    }
    if (call.method == peer::get_parameters) {
      g_autoptr(GVariantIter) names = nullptr;
      g_variant_get(call.args, "(as)", &names);
      GVariantBuilder values;
      g_variant_builder_init(&values, G_VARIANT_TYPE("a{ss}"));
      const gchar *name = nullptr;
      // An unknown name stays in the reply with peer::not_available. Each get() locks separately,
      // so a change made meanwhile may show in the later values only.
      while (g_variant_iter_next(names, "&s", &name))
        g_variant_builder_add(&values, "{ss}", name, store_.get(name).value_or(peer::not_available).c_str());
      // g_variant_new takes over the builder's contents, so it needs no clearing.
      return g_variant_new("(a{ss})", &values);
    }
    if (call.method == peer::set_parameter) {
      const gchar *name = nullptr;
      const gchar *value = nullptr;
      g_variant_get(call.args, "(&s&s)", &name, &value);
      // Bus clients can change existing parameters only; new ones come through AddGroup. As this
      // test is first, a name that is both unknown and refused is reported as unknown.
      if (!store_.contains(name)) {
        set_dbus_error(error, peer::no_such_parameter_error, name);
        return nullptr;
      }
      if (store_.refused(name)) {
        set_dbus_error(error, peer::refused_error, name);
        return nullptr;
      }
      // The listener runs inside this call, so the signal is emitted before the method returns.
      store_.set(name, value);
      return nullptr;
    }
    if (call.method == peer::add_group) {
      const gchar *group = nullptr;
      g_autoptr(GVariantIter) pairs = nullptr;
      g_variant_get(call.args, "(&sa{ss})", &group, &pairs);
      std::map<std::string, std::string> values;
      const gchar *key = nullptr, *value = nullptr;
      // When a key is given twice, the last value counts.
      while (g_variant_iter_next(pairs, "{&s&s}", &key, &value))
        values[key] = value;
      return group_change(store_.add_group(group, values), group, error);
    }
    if (call.method == peer::remove_group) {
      const gchar *group = nullptr;
      g_variant_get(call.args, "(&s)", &group);
      return group_change(store_.remove_group(group), group, error);
    }
    // SyncParameters: the store is the device's memory; count the request.
    store_.note_sync();
    // Whatever method matched no branch above ends here and succeeds, so a new method needs its
    // own branch.
    return nullptr;
  }

private:
  // The empty reply, or the D-Bus error of a refused group change.
  static GVariant *group_change(ParameterStore::GroupChange change, const char *group, GError **error) {
    using Change = ParameterStore::GroupChange;
    // Change::done is left out on purpose of the lookup: it matches no entry and gives the empty
    // reply. A new refusal has to be added here, or it would be answered as a success.
    static constexpr struct {
      Change change;
      const char *error;
    } errors[] = {{Change::exists, peer::group_exists_error},     {Change::outside, peer::not_growable_error},
                  {Change::unknown_key, peer::unknown_key_error}, {Change::full, peer::family_full_error},
                  {Change::fixed, peer::fixed_group_error},       {Change::missing, peer::no_such_group_error}};
    for (const auto &e : errors)
      if (e.change == change) {
        set_dbus_error(error, e.error, group);
        return nullptr;
      }
    return nullptr;
  }

  ParameterStore &store_;
  unsigned listener_ = 0;
};

} // namespace

std::unique_ptr<Service> make_parameter_service(Camera &camera) { return std::make_unique<ParameterService>(camera); }

} // namespace kivemu
