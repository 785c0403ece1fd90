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
// Groups of parameters the camera lets be added and removed (its media
// profiles, root.Media.Profile.<member>): AddGroup creates group.K = V for
// the keys the family's members have, RemoveGroup removes a group added so.
inline constexpr const char add_group[] = "AddGroup";       // (sa{ss}) -> ()
inline constexpr const char remove_group[] = "RemoveGroup"; // (s) -> ()
// The signal ParameterChanged (ss): a parameter's name and its new value,
// sent after every change, whoever made it (SetParameter, AddGroup and
// RemoveGroup, the camera itself). A parameter removed reads as
// not_available, as GetParameter then answers. A peer that keeps the
// camera's values follows them with it.
inline constexpr const char parameter_changed[] = "ParameterChanged";
// The value GetParameter answers for a parameter that does not exist.
inline constexpr const char not_available[] = "Param Not Available";
inline constexpr const char no_such_parameter_error[] = "com.zemb.PolicyKitDurvik.Error.NoSuchParameter";
inline constexpr const char refused_error[] = "com.zemb.PolicyKitDurvik.Error.Refused";
// AddGroup and RemoveGroup refusals: the group exists; it is no member of a
// family that can grow; a key its family's members lack; the family is full;
// the group is one of the camera's own; there is no such group.
inline constexpr const char group_exists_error[] = "com.zemb.PolicyKitDurvik.Error.GroupExists";
inline constexpr const char not_growable_error[] = "com.zemb.PolicyKitDurvik.Error.NotGrowable";
inline constexpr const char unknown_key_error[] = "com.zemb.PolicyKitDurvik.Error.UnknownKey";
inline constexpr const char family_full_error[] = "com.zemb.PolicyKitDurvik.Error.FamilyFull";
inline constexpr const char fixed_group_error[] = "com.zemb.PolicyKitDurvik.Error.FixedGroup";
inline constexpr const char no_such_group_error[] = "com.zemb.PolicyKitDurvik.Error.NoSuchGroup";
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
// (x) -> (): the camera's clock set to this UTC time, microseconds since the epoch.
inline constexpr const char set_time_of_day[] = "SetTimeOfDay";
// (s) -> (s): the text of the camera's log of this name ("system").
inline constexpr const char read_log_file[] = "ReadLogFile";
inline constexpr const char no_such_log_error[] = "com.zemb.SystemOperations.Error.NoSuchLog";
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

// The event system of the camera: every event of the platform, from the
// event producer and from the camera's own inputs, relays and motion
// detection, published to its subscribers as one signal.
//
// The signal Event (ssxa(ss)a(ss)) carries what an ONVIF notification
// message holds:
//   s topic      the ONVIF topic path, "tns1:Device/Trigger/DigitalInput"
//   s operation  the property operation, "Initialized", "Changed" or
//                "Deleted", or "" for an event that is no property (a pulse)
//   x utc_time   when it happened, in microseconds since 1970-01-01T00:00:00Z
//   a(ss) source the source simple items (name, value), in their order
//   a(ss) data   the data simple items (name, value), in their order
// Values are written as the message descriptions type them: xs:boolean as
// "true"/"false", tt:RelayLogicalState as "active"/"inactive".
//
// A property instance is one topic and one set of source values. Its first
// event is "Initialized" and every later one "Changed"; the camera's own
// properties exist from its start (every digital input, every relay output,
// the motion alarm of every video source) and are not deleted. A new
// subscriber first subscribes to the signal, then calls GetProperties: a
// change signalled before the reply reaches it before the reply.
namespace event_system {
inline constexpr const char bus_name[] = "com.zemb.EventSystem";
inline constexpr const char object_path[] = "/com/zemb/EventSystem";
inline constexpr const char interface[] = "com.zemb.EventSystem";
inline constexpr const char event[] = "Event"; // the signal, (ssxa(ss)a(ss))
// (s topic, a(ss) items) -> (): an event from the event producer, its topic
// as declared ("tns1.Media.ProfileChanged", or as a topic path) and its keys
// and values in the order they were set. Sent without waiting for a reply.
// The camera splits the keys into source and data items by the topic's
// description (GetTopics); a topic it does not describe is a pulse whose
// keys are all data items.
inline constexpr const char send[] = "Send";
// () -> (a(ssxa(ss)a(ss))): the current state of every property instance,
// each as the signal would carry it with the operation "Initialized".
inline constexpr const char get_properties[] = "GetProperties";
// () -> (a(sba(ss)a(ss))): the topics the camera raises: topic path, whether
// it is a property, its source and its data item descriptions (name, type
// as an XML schema type name, "tt:ReferenceToken", "xs:boolean").
inline constexpr const char get_topics[] = "GetTopics";
// (s input token, b active) -> (): the digital input's logical state
// (active, or idle); an event when it changes.
inline constexpr const char set_input[] = "SetInput";
// (s video source token, b motion) -> (): raises or clears the motion alarm
// of a video source; an event when it changes.
inline constexpr const char set_motion[] = "SetMotion";
inline constexpr const char initialized[] = "Initialized";
inline constexpr const char changed[] = "Changed";
inline constexpr const char deleted[] = "Deleted";
inline constexpr const char pulse[] = "";
// The camera's own topics. Inputs and relays are named by their port token
// (the port number, as the I/O services count ports), video sources by
// their token (the source's number).
inline constexpr const char digital_input_topic[] = "tns1:Device/Trigger/DigitalInput"; // InputToken; LogicalState
inline constexpr const char relay_topic[] = "tns1:Device/Trigger/Relay";                // RelayToken; LogicalState
inline constexpr const char motion_alarm_topic[] = "tns1:VideoSource/MotionAlarm";      // Source; State
inline constexpr const char no_such_input_error[] = "com.zemb.EventSystem.Error.NoSuchInput";
inline constexpr const char no_such_source_error[] = "com.zemb.EventSystem.Error.NoSuchSource";
} // namespace event_system

// The PTZ head: one object per PTZ camera, object_path_prefix followed by
// the camera's number from 1 (as root.PTZ.NbrOfCameras counts them; camera
// n is PTZ node n, on video source n - 1).
// Positions are in the generic spaces (pan and tilt -1..1, zoom 0..1, the
// head's limits within them), translations in -1..1 per axis, velocities
// in -1..1 per axis, speeds in 0..1 (pan/tilt one speed for the combined
// movement, zoom its own) with 1 the head's full speed. A move names the
// axis groups it moves (pan/tilt, zoom); a group it leaves out keeps its
// current movement. Positions and times are computed when asked: a move
// runs from its start at its speed to its target, its time-out or a limit.
namespace ptz {
inline constexpr const char bus_name[] = "com.zemb.PTZ";
inline constexpr const char object_path_prefix[] = "/com/zemb/PTZ/";
inline constexpr const char interface[] = "com.zemb.PTZ";
// () -> (ddddddu): pan min, pan max, tilt min, tilt max, zoom min, zoom max,
// the most presets the head keeps.
inline constexpr const char get_limits[] = "GetLimits";
// () -> (dddssx): pan, tilt, zoom, the pan/tilt and the zoom move status
// (status_idle or status_moving), the UTC time of the status in
// microseconds since 1970-01-01T00:00:00Z.
inline constexpr const char get_status[] = "GetStatus";
// (b pantilt, d pan, d tilt, d pantilt speed, b zoom, d zoom, d zoom speed) -> ():
// to a position within the limits (invalid_position otherwise; not_supported
// where the camera's root.PTZ.Support flags have no absolute move).
inline constexpr const char absolute_move[] = "AbsoluteMove";
// The same arguments with translations: the target is kept to the limits.
inline constexpr const char relative_move[] = "RelativeMove";
// (b pantilt, d pan velocity, d tilt velocity, b zoom, d zoom velocity,
// u timeout ms) -> (): moves until Stop, the time-out (0: none) or the
// limits; a velocity of zero stops its axis.
inline constexpr const char continuous_move[] = "ContinuousMove";
inline constexpr const char stop[] = "Stop"; // (b pantilt, b zoom) -> ()
// () -> (a(ssddd)): token, name, pan, tilt, zoom of every preset, in token order.
inline constexpr const char get_presets[] = "GetPresets";
// (s token, s name) -> (s token): stores the current position in the preset
// token ("" makes a new one; its name is its token when name is "").
inline constexpr const char set_preset[] = "SetPreset";
inline constexpr const char goto_preset[] = "GotoPreset";              // (s token, d pantilt speed, d zoom speed) -> ()
inline constexpr const char remove_preset[] = "RemovePreset";          // (s token) -> ()
inline constexpr const char set_home_position[] = "SetHomePosition";   // () -> (), the current position
inline constexpr const char goto_home_position[] = "GotoHomePosition"; // (d pantilt speed, d zoom speed) -> ()
inline constexpr const char status_idle[] = "IDLE";
inline constexpr const char status_moving[] = "MOVING";
// The longest preset name, in characters (tt:Name).
inline constexpr size_t preset_name_max = 64;
inline constexpr const char invalid_position_error[] = "com.zemb.PTZ.Error.InvalidPosition";
inline constexpr const char invalid_translation_error[] = "com.zemb.PTZ.Error.InvalidTranslation";
inline constexpr const char invalid_velocity_error[] = "com.zemb.PTZ.Error.InvalidVelocity";
inline constexpr const char invalid_speed_error[] = "com.zemb.PTZ.Error.InvalidSpeed";
inline constexpr const char not_supported_error[] = "com.zemb.PTZ.Error.NotSupported";
inline constexpr const char no_such_preset_error[] = "com.zemb.PTZ.Error.NoSuchPreset";
inline constexpr const char preset_exists_error[] = "com.zemb.PTZ.Error.PresetExists"; // the name is another preset's
inline constexpr const char invalid_preset_name_error[] = "com.zemb.PTZ.Error.InvalidPresetName";
inline constexpr const char too_many_presets_error[] = "com.zemb.PTZ.Error.TooManyPresets";
inline constexpr const char moving_error[] = "com.zemb.PTZ.Error.Moving"; // SetPreset while the head moves
inline constexpr const char no_home_position_error[] = "com.zemb.PTZ.Error.NoHomePosition";
} // namespace ptz

// The imaging settings of every video source, named by the source's token.
// Settings travel as a{sv} with these keys:
//   Brightness, ColorSaturation, Contrast, Sharpness  d
//   IrCutFilter          s  "ON", "OFF", "AUTO"
//   WhiteBalanceMode     s  "AUTO", "MANUAL"
//   WhiteBalanceCrGain, WhiteBalanceCbGain  d
//   ExposureMode         s  "AUTO", "MANUAL"
//   AutoFocusMode        s  "AUTO", "MANUAL"
//   FocusDefaultSpeed    d
// GetOptions gives, under the same keys, (dd) minimum and maximum for a
// number and as the values allowed for a mode.
namespace imaging {
inline constexpr const char bus_name[] = "com.zemb.Imaging";
inline constexpr const char object_path[] = "/com/zemb/Imaging";
inline constexpr const char interface[] = "com.zemb.Imaging";
inline constexpr const char get_settings[] = "GetSettings"; // (s source) -> (a{sv}), every setting
// (s source, a{sv} settings) -> (): sets those given, all or none; an
// unknown key, a value of the wrong type or out of its range is refused
// with invalid_setting_error, whose message names the key.
inline constexpr const char set_settings[] = "SetSettings";
inline constexpr const char get_options[] = "GetOptions"; // (s source) -> (a{sv})
// The signal SettingsChanged (s source, a{sv} settings): the settings of
// that source changed (SetSettings accepted), all of them as GetSettings
// gives them now; sent before the reply to the call that made them.
inline constexpr const char settings_changed[] = "SettingsChanged";
inline constexpr const char no_such_source_error[] = "com.zemb.Imaging.Error.NoSuchSource";
inline constexpr const char invalid_setting_error[] = "com.zemb.Imaging.Error.InvalidSetting";
} // namespace imaging

// The camera's still pictures: the current picture of a video source as a
// JPEG, scaled to the size asked for, with the given title and the time on
// it (the test picture of the emulated camera's streams).
namespace snapshot {
inline constexpr const char bus_name[] = "com.zemb.Snapshot";
inline constexpr const char object_path[] = "/com/zemb/Snapshot";
inline constexpr const char interface[] = "com.zemb.Snapshot";
// (s title, i width, i height, i quality 0-100) -> (ay jpeg)
inline constexpr const char take[] = "Take";
inline constexpr const char invalid_size_error[] = "com.zemb.Snapshot.Error.InvalidSize";
inline constexpr const char failed_error[] = "com.zemb.Snapshot.Error.Failed";
// A picture takes a pipeline's start.
inline constexpr int timeout_ms = 10000;
} // namespace snapshot

// The camera's streams: a synchronization point (a key frame, with the
// parameter sets of an H.264 stream) forced now into the stream of a media
// profile, for every client watching it. A profile whose stream is not
// playing, or whose every frame is a key frame (JPEG), needs nothing.
namespace streams {
inline constexpr const char bus_name[] = "com.zemb.Streams";
inline constexpr const char object_path[] = "/com/zemb/Streams";
inline constexpr const char interface[] = "com.zemb.Streams";
// (s profile token) -> (): refused with no_such_profile_error for a profile
// without root.Media.Profile.<token>.StreamPath.
inline constexpr const char set_synchronization_point[] = "SetSynchronizationPoint";
inline constexpr const char no_such_profile_error[] = "com.zemb.Streams.Error.NoSuchProfile";
// A request is answered at once; the key frame follows in the stream.
inline constexpr int timeout_ms = 5000;
} // namespace streams

} // namespace kiv::peers
