/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The camera model's memory: the values of the camera's parameters the
// daemon has read, kept current by the parameter service's change signal,
// and what the camera model derives from them (camera.h). While the model
// follows the camera, reads are answered from memory without a call; a
// camera that does not announce its changes is asked on every read.
//
// The values are held in immutable tables: a change makes a new table and
// publishes it (the lock guards only the pointer), so that a reader keeps
// the table it took for as long as it needs it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivd::camera::model {

// Parameter values by name; nullopt for a name the camera does not have.
struct Table {
  std::unordered_map<std::string, std::optional<std::string>> values;
};

// Starts following the camera (once; later calls do nothing): subscribes to
// its change signals, learns whether it sends them, then reads everything
// the services serve. Without it every read asks the camera.
void start();

// Whether requests that read the model alone can be answered from memory
// now: the camera announces its changes and what the services read is held
// (false from a change until the model has read what follows from it).
bool current();

// Whether the model follows the camera's changes at all.
bool following();

// The values of names: from memory where it holds them (while it follows
// the camera), the others asked in one call. nullptr when the camera could
// not be asked or answered out of shape.
std::shared_ptr<const Table> read(const std::vector<std::string> &names);

// A parameter the daemon wrote and the camera accepted: the next read sees
// it at once, before the camera's signal comes.
void written(const std::string &name, const std::string &value);

// What the daemon changed through the camera beside the parameter service
// (the clock through the system operations, a group of parameters added or
// removed): the values below prefix are read from the camera again, without
// waiting for its signals.
void forget(const std::string &prefix);

// Counts every change the model has seen; what is derived from its values
// is recomputed when it moved.
uint64_t generation();

// Reads again what the services read (on the link's thread); the model is
// current again once it has.
void refresh();

} // namespace kivd::camera::model
