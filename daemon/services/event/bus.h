/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The event service's link to the camera's event system: every Event
// signal of the camera, read on the camera link's thread, is handed to the
// subscriptions.
#pragma once

#include <string>
#include <vector>

#include "services/event/subscriptions.h"

namespace kivd::event::bus {

// Subscribes to the camera's events once (through the camera's link);
// false when the bus cannot be reached.
bool start();

// Queues the current state of every property to s, each as an Initialized
// message; false when the camera does not answer.
bool initialize(const subscription_ptr &s);

// One topic the camera raises, with its message description.
struct Topic {
  std::string path; // "tns1:Device/Trigger/DigitalInput"
  bool property = false;
  items source, data; // name and type of each item
};
// The camera's topics; false when the camera does not answer.
bool topics(std::vector<Topic> &out);

} // namespace kivd::event::bus
