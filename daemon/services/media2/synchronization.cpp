// SPDX-License-Identifier: LGPL-2.1-or-later
// The media2 service's synchronization points: the media service's.
#include "services/media/configuration.h"
#include "onvifdH.h"

using namespace kivd;

int __tr2__SetSynchronizationPoint(struct soap *soap, struct _tr2__SetSynchronizationPoint *request,
                                   struct _tr2__SetSynchronizationPointResponse *) {
  return media::set_synchronization_point(soap, request->ProfileToken);
}
