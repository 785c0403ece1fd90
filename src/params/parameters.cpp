// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads of device parameters from the parameter-handler service, and reads
// and writes of single properties of other device services. Each call takes
// its own reference to the shared system-bus connection for one method call.
#include "kivutil.h"

#include <gio/gio.h>

#include "common/dbus_peers.h"
#include "common/log.h"
#include "params/bus.h"

namespace {

namespace service = kiv::peers::parameters;
namespace properties = kiv::peers::properties;

// GIO leaves the error unset only when it refused its arguments.
const char *message_of(const GError *error) { return error != nullptr ? error->message : "Invalid arguments"; }

// Element 0 of a reply, checked before it is read: peers are not trusted to
// answer in the declared shape.
GVariant *first_element(GVariant *reply) {
  // The type test comes first because counting children is only defined for containers; a bare
  // string or an empty tuple "()" ends here as NULL.
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(reply) == 0)
    return nullptr;
  // This is a new reference, independent of the reply, so callers may release the reply first but
  // must unref the element.
  return g_variant_get_child_value(reply, 0);
}

// The value, or NULL; *absent tells "Param Not Available" from a failure.
gchar *read_parameter(const gchar *parameter, gboolean *absent) {
  *absent = FALSE;
  // Every early return below leaves *absent FALSE, so a NULL with FALSE means a failure that has
  // been logged.
  g_autoptr(GError) error = nullptr;
  // A GVariant string must be valid UTF-8, so a bad name has to be stopped before g_variant_new()
  // sees it.
  if (!g_utf8_validate(parameter, -1, nullptr)) {
    KIV_LOG_USER("%sInvalid parameter name: not UTF-8");
    return nullptr;
  }
  g_autoptr(GDBusConnection) bus = kiv::system_bus_get(&error);
  if (bus == nullptr) {
    KIV_LOG_USER("%s%s", message_of(error));
    return nullptr;
  }
  // The expected reply type is passed as NULL, so GIO accepts a reply of any shape; the checks
  // below are what make reading it possible. The call blocks for at most service::timeout_ms.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, service::bus_name, service::object_path, service::interface, service::get_parameter,
      g_variant_new("(s)", parameter), nullptr, G_DBUS_CALL_FLAGS_NONE, service::timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    KIV_LOG_USER("%s%s", message_of(error));
    return nullptr;
  }
  g_autoptr(GVariant) value = first_element(reply);
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    KIV_LOG_USER("%sUnexpected reply type '%s' to GetParameter", g_variant_get_type_string(reply));
    return nullptr;
  }
  const gchar *text = g_variant_get_string(value, nullptr);
  // The service reports a missing parameter as an ordinary string reply, so this comparison is the
  // one place where absence is told from a real value.
  if (g_strcmp0(text, service::not_available) == 0) {
    *absent = TRUE;
    return nullptr;
  }
  // text points into value, which is released on return, so the caller gets a copy to free with
  // g_free().
  return g_strdup(text);
}

// GIO checks its arguments with precondition macros that return without setting a GError. Testing
// both here first lets the callers log a cause and release their arguments themselves.
bool valid_target(const gchar *bus_name, const gchar *object_path) {
  return g_dbus_is_name(bus_name) && g_variant_is_object_path(object_path);
}

// Consumes a value the way GIO's calls do: a floating one is sunk and
// released, an owned reference stays the caller's.
void consume(GVariant *value) {
  // For a floating value the sink keeps the count at 1 and the unref frees it; for an owned one
  // the count goes from 1 to 2 and back to 1. NULL stands for "no arguments" and needs nothing.
  if (value != nullptr)
    g_variant_unref(g_variant_ref_sink(value));
}

} // namespace

extern "C" {

// Returns a string for g_free(), or NULL. With a NULL parameter the function returns before
// *not_available is written, so callers should initialise it.
KIV_EXPORT gchar *kiv_util_get_parameter_or_na(const gchar *parameter, gboolean *not_available) noexcept {
  KIV_RETURN_VAL_IF_FAIL(parameter != NULL, nullptr);
  // read_parameter() writes its flag unconditionally, while not_available may be NULL, so the
  // result goes through a local.
  gboolean absent = FALSE;
  gchar *value = read_parameter(parameter, &absent);
  if (not_available != nullptr)
    *not_available = absent;
  return value;
}

KIV_EXPORT gchar *kiv_util_get_parameter(const gchar *parameter) noexcept {
  return kiv_util_get_parameter_or_na(parameter, nullptr);
}

// Fetches several parameters in one call. The caller owns the returned reference and should check
// its type, since only the outer tuple of the reply is tested here.
KIV_EXPORT GVariant *kiv_util_get_parameters(const gchar *const *parameters) noexcept {
  KIV_RETURN_VAL_IF_FAIL(parameters != NULL, nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = kiv::system_bus_get(&error);
  if (bus == nullptr) {
    KIV_LOG_USER("%s%s", message_of(error));
    return nullptr;
  }
  // An empty list gives NULL without a call or a log line. The bus is taken earlier, so a bus
  // failure is still logged for it.
  if (g_strv_length(const_cast<gchar **>(parameters)) == 0)
    return nullptr;
  // All names are checked before the builder exists, so one bad name refuses the whole request and
  // nothing is sent.
  for (const gchar *const *name = parameters; *name != nullptr; ++name) {
    if (!g_utf8_validate(*name, -1, nullptr)) {
      KIV_LOG_USER("%sInvalid parameter name: not UTF-8");
      return nullptr;
    }
  }

  g_autoptr(GVariantBuilder) names = g_variant_builder_new(G_VARIANT_TYPE("as"));
  for (const gchar *const *name = parameters; *name != nullptr; ++name)
    g_variant_builder_add(names, "s", *name);
  // Format "as" ends the builder and takes its contents, but the reference to the builder itself
  // stays with names.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, service::bus_name, service::object_path, service::interface, service::get_parameters,
      g_variant_new("(as)", names), nullptr, G_DBUS_CALL_FLAGS_NONE, service::timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    // For an error sent by the peer the D-Bus error name is logged, such as
    // org.freedesktop.DBus.Error.ServiceUnknown, instead of the message; local errors such as a
    // failed send keep their message.
    if (error != nullptr && g_dbus_error_is_remote_error(error)) {
      g_autofree gchar *remote = g_dbus_error_get_remote_error(error);
      KIV_LOG_USER("%s%s", remote);
    } else {
      KIV_LOG_USER("%s%s", message_of(error));
    }
    return nullptr;
  }
  GVariant *values = first_element(reply);
  if (values == nullptr)
    KIV_LOG_USER("%sUnexpected reply type '%s' to GetParameters", g_variant_get_type_string(reply));
  return values;
}

// Reads one property through the Get method of the properties interface. Returns a reference the
// caller must unref, or NULL once the cause is logged.
KIV_EXPORT GVariant *kiv_util_get_dbus_parameter(const gchar *bus_name, const gchar *object_path,
                                                 const gchar *interface_name, const gchar *property_name) noexcept {
  KIV_RETURN_VAL_IF_FAIL(bus_name != NULL, nullptr);
  KIV_RETURN_VAL_IF_FAIL(object_path != NULL, nullptr);
  KIV_RETURN_VAL_IF_FAIL(interface_name != NULL, nullptr);
  KIV_RETURN_VAL_IF_FAIL(property_name != NULL, nullptr);
  g_autoptr(GError) error = nullptr;
  // The interface and property names travel as plain string arguments, so UTF-8 is all they need
  // here; whether they exist is left to the peer.
  if (!valid_target(bus_name, object_path) || !g_utf8_validate(interface_name, -1, nullptr) ||
      !g_utf8_validate(property_name, -1, nullptr)) {
    KIV_WARNING_RAW("kivutil dbus get: %s %s error: %s", object_path, property_name,
                    "Invalid bus name, object path, interface or property name");
    return nullptr;
  }
  g_autoptr(GDBusConnection) bus = kiv::system_bus_get(&error);
  if (bus == nullptr) {
    KIV_WARNING_RAW("kivutil dbus get: %s %s error: %s", object_path, property_name, message_of(error));
    return nullptr;
  }
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, bus_name, object_path, properties::interface, properties::get,
                                  g_variant_new("(ss)", interface_name, property_name), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                  kiv::peers::default_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    KIV_WARNING_RAW("kivutil dbus get: %s %s error: %s", object_path, property_name, message_of(error));
    return nullptr;
  }
  // g_variant_get() requires the format to match the value, so the exact type is tested before
  // unpacking.
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
    g_autofree gchar *why = g_strdup_printf("Unexpected reply type '%s'", g_variant_get_type_string(reply));
    KIV_WARNING_RAW("kivutil dbus get: %s %s error: %s", object_path, property_name, why);
    return nullptr;
  }
  GVariant *value = nullptr;
  // "v" opens the variant box: a reply of (<uint32 5>,) yields the uint32 5 itself, with a new
  // reference that outlives the reply.
  g_variant_get(reply, "(v)", &value);
  return value;
}

// parameters is the whole argument tuple for Set, not just the new value. A floating tuple is used
// up on the failure paths as well, so the caller must not touch it afterwards.
KIV_EXPORT gboolean kiv_util_set_dbus_parameter(const gchar *bus_name, const gchar *object_path,
                                                GVariant *parameters) noexcept {
  // The value is consumed before the check macros, because they return from the function.
  if (bus_name == nullptr || object_path == nullptr) {
    consume(parameters);
    KIV_RETURN_VAL_IF_FAIL(bus_name != NULL, FALSE);
    KIV_RETURN_VAL_IF_FAIL(object_path != NULL, FALSE);
  }
  g_autoptr(GError) error = nullptr;
  if (!valid_target(bus_name, object_path) ||
      (parameters != nullptr && !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE))) {
    consume(parameters);
    KIV_WARNING_RAW("kivutil dbus set: %s %s error: %s", bus_name, object_path,
                    "Invalid bus name, object path or argument tuple");
    return FALSE;
  }
  g_autoptr(GDBusConnection) bus = kiv::system_bus_get(&error);
  if (bus == nullptr) {
    consume(parameters);
    KIV_WARNING_RAW("kivutil dbus set: %s %s error: %s", bus_name, object_path, message_of(error));
    return FALSE;
  }
  // No consume() from here on: the call takes over a floating tuple itself, and a second release
  // would drop a reference that is not ours.
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, bus_name, object_path, properties::interface, properties::set, parameters,
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kiv::peers::default_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    KIV_WARNING_RAW("kivutil dbus set: %s %s error: %s", bus_name, object_path, message_of(error));
    return FALSE;
  }
  // Any reply that is not an error counts as success; its contents are not looked at.
  return TRUE;
}

} // extern "C"
