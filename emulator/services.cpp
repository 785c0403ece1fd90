// SPDX-License-Identifier: LGPL-2.1-or-later
// The one list of the emulated camera's services. A new service is a file
// of its own defining a factory; declare the factory in camera.h and add it
// to the list.
#include "camera.h"

namespace kivemu {

std::vector<std::unique_ptr<Service>> make_services(Camera &camera) {
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(make_parameter_service(camera));
  services.push_back(make_io_control_service(camera));
  services.push_back(make_legacy_io_service(camera));
  services.push_back(make_storage_service(camera));
  services.push_back(make_lens_selection_service(camera));
  services.push_back(make_system_operations_service(camera));
  services.push_back(make_event_service(camera));
  services.push_back(make_ptz_service(camera));
  services.push_back(make_imaging_service(camera));
  services.push_back(make_stream_control_service(camera));
  return services;
}

} // namespace kivemu
