/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The D-Bus peers of the library: the platform services on the system bus
// (bus names, object paths, interfaces, members and time-outs) and the bus
// daemon itself. The library calls them with these names and the emulated
// camera serves them under the same names, so that both sides read one list.
#pragma once

#include <cstddef>

namespace kiv::peers {

// GIO's default time-out (g_dbus_connection_call_sync and the proxies: -1).
inline constexpr int default_timeout_ms = -1;

// Parameter and object names are limited to this many bytes with their NUL.
inline constexpr size_t name_size = 100;

// The standard properties interface of every object.
namespace properties {
inline constexpr const char interface[] = "org.freedesktop.DBus.Properties";
inline constexpr const char get[] = "Get";
inline constexpr const char set[] = "Set";
inline constexpr const char get_all[] = "GetAll";
} // namespace properties

// The bus daemon.
namespace bus {
inline constexpr const char name[] = "org.freedesktop.DBus";
inline constexpr const char object_path[] = "/org/freedesktop/DBus";
inline constexpr const char interface[] = "org.freedesktop.DBus";
inline constexpr const char list_activatable_names[] = "ListActivatableNames";
inline constexpr const char request_name[] = "RequestName";
inline constexpr const char release_name[] = "ReleaseName";
// RequestName's reply when the caller now owns the name.
inline constexpr unsigned request_name_primary_owner = 1;
} // namespace bus

// The parameter-handler service: the device parameters by name.
namespace parameters {
inline constexpr const char bus_name[] = "com.zemb.PolicyKitDurvik";
inline constexpr const char object_path[] = "/com/zemb/PolicyKitDurvik";
inline constexpr const char interface[] = "com.zemb.PolicyKitDurvik";
inline constexpr const char get_parameter[] = "GetParameter";   // (s) -> (s)
inline constexpr const char get_parameters[] = "GetParameters"; // (as) -> (a{ss})
inline constexpr const char set_parameter[] = "SetParameter";   // (ss) -> ()
inline constexpr const char sync_parameters[] = "SyncParameters";
// The value GetParameter answers for a parameter that does not exist.
inline constexpr const char not_available[] = "Param Not Available";
inline constexpr const char no_such_parameter_error[] = "com.zemb.PolicyKitDurvik.Error.NoSuchParameter";
inline constexpr const char refused_error[] = "com.zemb.PolicyKitDurvik.Error.Refused";
inline constexpr int timeout_ms = 10000;
} // namespace parameters

// The I/O control state service: the port census and relay switching.
namespace io_state {
inline constexpr const char bus_name[] = "com.zemb.IOControl.State";
inline constexpr const char object_path[] = "/com/zemb/IOControl/State";
inline constexpr const char interface[] = "com.zemb.IOControl.State";
inline constexpr const char get_nbr_ports[] = "GetNbrPorts";                 // () -> (uu)
inline constexpr const char start_action_sequence[] = "StartActionSequence"; // (uba(bi)) -> ()
inline constexpr const char no_such_port_error[] = "com.zemb.IOControl.Error.NoSuchPort";
inline constexpr const char busy_error[] = "com.zemb.IOControl.Error.Busy";
} // namespace io_state

// The legacy I/O configuration service: one object per input port, named
// by the port's token below object_path_prefix.
namespace legacy_io {
inline constexpr const char bus_name[] = "com.zemb.Configuration.Legacy.IOControl1.IOPort";
inline constexpr const char object_path_prefix[] = "/com/zemb/Configuration/Legacy/IOControl/IOPort/";
inline constexpr const char input_interface[] = "com.zemb.Configuration.Legacy.IOControl1.Input";
inline constexpr const char trig[] = "Trig"; // the input's idle state, "open" or "closed"
} // namespace legacy_io

// The storage service.
namespace storage {
inline constexpr const char bus_name[] = "com.zemb.Storage";
inline constexpr const char object_path[] = "/com/zemb/Storage";
inline constexpr const char interface[] = "com.zemb.Storage";
inline constexpr const char get_storage_info[] = "GetStorageInfo"; // (s) -> (id, kind, mount dir, state)
// The member of GetStorageInfo's reply that holds the mount directory.
inline constexpr size_t mount_dir_member = 2;
inline constexpr const char no_such_storage_error[] = "com.zemb.Storage.Error.NoSuchStorage";
} // namespace storage

// The system-operations service: where the system-operations client's
// stand-in says that a reboot was asked for.
namespace system_operations {
inline constexpr const char bus_name[] = "com.zemb.SystemOperations";
inline constexpr const char object_path[] = "/com/zemb/SystemOperations";
inline constexpr const char interface[] = "com.zemb.SystemOperations";
inline constexpr const char reboot[] = "Reboot"; // () -> (), sent without waiting for the reply
} // namespace system_operations

// The lens-selection service, started by the bus on demand.
namespace lens {
inline constexpr const char bus_name[] = "com.zemb.M12LensSelectionFov";
inline constexpr const char object_path[] = "/com/zemb/M12LensSelectionFov/1";
inline constexpr const char interface[] = "com.zemb.M12LensSelectionFov";
inline constexpr const char sensor_rotation[] = "SensorRotation"; // (b), only where the lens has it
inline constexpr const char fov[] = "Fov";                        // (u)
// How long the bus may take to list the activatable names.
inline constexpr int list_timeout_ms = 5000;
} // namespace lens

} // namespace kiv::peers
