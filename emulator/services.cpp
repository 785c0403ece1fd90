// The one list of the emulated camera's services. A new service is a file
// of its own defining a factory; declare it here and add it to the list.
#include "camera.h"

namespace kivemu {

std::unique_ptr<Service> make_parameter_service(Camera &camera);

std::vector<std::unique_ptr<Service>> make_services(Camera &camera) {
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(make_parameter_service(camera));
  return services;
}

} // namespace kivemu
