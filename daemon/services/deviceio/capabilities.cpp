// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service's capabilities: the device's I/O counts, in its
// own capabilities and in the Extension.DeviceIO part of GetCapabilities.
#include <glib.h>

#include "camera/camera.h"
#include "services/capability_document.h"
#include "services/context.h"
#include "camera/facts.h"
#include "services/deviceio/deviceio.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

using services::context_value;

namespace kivd::deviceio {

// Gathers the I/O counts in one place and serves them in three forms. capabilities() builds the
// structure, GetServiceCapabilities answers with it directly, capability_document hands the
// function to a template that serializes it, and capabilities_part copies the numbers into the
// older GetCapabilities type. A null result means that memory ran out, and the callers here test
// for it before use.
tmd__Capabilities *capabilities(struct soap *soap) {
  auto *caps = services::context_new<tmd__Capabilities>(soap);
  if (caps == nullptr)
    return nullptr;
  // A count the camera cannot give is no source.
  caps->VideoSources = context_value(soap, video_source_count().value_or(0));
  // A zero is still given as a value: the fields are pointers, and gSOAP leaves out an optional
  // attribute whose pointer is null.
  caps->VideoOutputs = context_value(soap, 0);
  // Holding one set of facts makes the relay and input counts come from the same reading.
  std::shared_ptr<const camera::facts::Io> io = camera::facts::io();
  caps->AudioSources = context_value(soap, audio_source_count());
  caps->AudioOutputs = context_value(soap, 0);
  caps->RelayOutputs = context_value(soap, io->relay_outputs);
  caps->DigitalInputs = context_value(soap, io->digital_inputs);
  caps->DigitalInputOptions = context_value(soap, true);
  // One test covers all seven allocations, so a caller with a non-null result can dereference each
  // count, as capabilities_part does.
  if (caps->VideoSources == nullptr || caps->VideoOutputs == nullptr || caps->AudioSources == nullptr ||
      caps->AudioOutputs == nullptr || caps->RelayOutputs == nullptr || caps->DigitalInputs == nullptr ||
      caps->DigitalInputOptions == nullptr)
    return nullptr;
  return caps;
}

char *capability_document() {
  return services::capability_document<tmd__Capabilities, capabilities, soap_serialize_tmd__Capabilities,
                                       soap_put_tmd__Capabilities>("tmd", ns, "tmd:Capabilities");
}

int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr) {
  const tmd__Capabilities *counts = capabilities(soap);
  auto *ext = services::context_new<tt__CapabilitiesExtension>(soap);
  auto *dio = services::context_new<tt__DeviceIOCapabilities>(soap);
  if (counts == nullptr || ext == nullptr || dio == nullptr)
    return SOAP_EOM;
  // The address is not copied, so it must outlive the writing of the response. The cast is there
  // because the field is a plain char pointer.
  dio->XAddr = const_cast<char *>(xaddr);
  dio->VideoSources = *counts->VideoSources;
  dio->VideoOutputs = *counts->VideoOutputs;
  dio->AudioSources = *counts->AudioSources;
  dio->AudioOutputs = *counts->AudioOutputs;
  dio->RelayOutputs = *counts->RelayOutputs;
  ext->DeviceIO = dio;
  // Attached last, so a failed allocation leaves caps untouched. It replaces whatever Extension
  // pointed to before.
  caps->Extension = ext;
  return SOAP_OK;
}

} // namespace kivd::deviceio

int __tmd__GetServiceCapabilities(struct soap *soap, struct _tmd__GetServiceCapabilities *,
                                  struct _tmd__GetServiceCapabilitiesResponse *response) {
  if ((response->Capabilities = deviceio::capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
