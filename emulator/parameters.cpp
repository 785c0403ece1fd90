// The parameter-handler service: reads, writes and synchronises the
// camera's parameter store.
#include "camera.h"

namespace kivemu {
namespace {

constexpr const char not_available[] = "Param Not Available";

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
  </interface>
</node>)";

class ParameterService : public Service {
public:
  explicit ParameterService(Camera &camera) : store_(camera.parameters()) {}

  const char *bus_name() const override { return "com.zemb.PolicyKitDurvik"; }
  std::vector<std::string> object_paths() const override { return {"/com/zemb/PolicyKitDurvik"}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    if (call.method == "GetParameter") {
      const gchar *name = nullptr;
      g_variant_get(call.args, "(&s)", &name);
      return g_variant_new("(s)", store_.get(name).value_or(not_available).c_str());
    }
    if (call.method == "GetParameters") {
      g_autoptr(GVariantIter) names = nullptr;
      g_variant_get(call.args, "(as)", &names);
      GVariantBuilder values;
      g_variant_builder_init(&values, G_VARIANT_TYPE("a{ss}"));
      const gchar *name = nullptr;
      while (g_variant_iter_next(names, "&s", &name))
        g_variant_builder_add(&values, "{ss}", name, store_.get(name).value_or(not_available).c_str());
      return g_variant_new("(a{ss})", &values);
    }
    if (call.method == "SetParameter") {
      const gchar *name = nullptr;
      const gchar *value = nullptr;
      g_variant_get(call.args, "(&s&s)", &name, &value);
      if (!store_.contains(name)) {
        set_dbus_error(error, "com.zemb.PolicyKitDurvik.Error.NoSuchParameter", name);
        return nullptr;
      }
      if (store_.refused(name)) {
        set_dbus_error(error, "com.zemb.PolicyKitDurvik.Error.Refused", name);
        return nullptr;
      }
      store_.set(name, value);
      return nullptr;
    }
    // SyncParameters: the store is the device's memory; count the request.
    store_.note_sync();
    return nullptr;
  }

private:
  ParameterStore &store_;
};

} // namespace

std::unique_ptr<Service> make_parameter_service(Camera &camera) {
  return std::make_unique<ParameterService>(camera);
}

} // namespace kivemu
