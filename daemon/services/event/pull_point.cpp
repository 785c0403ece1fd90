// SPDX-License-Identifier: LGPL-2.1-or-later
// Pull point subscriptions: creating one, pulling its messages (parked
// until a message or the request's Timeout) and its synchronization point.
#include <glib.h>

#include "services/event/bus.h"
#include "services/context.h"
#include "services/event/faults.h"
#include "services/event/filter.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "core/park.h"
#include "services/event/requests.h"

using namespace kivd;

namespace kivd::event {
namespace {

wsa5__EndpointReferenceType *reference(struct soap *soap, const Subscription &s) {
  auto *ref = services::context_new<wsa5__EndpointReferenceType>(soap);
  if (ref != nullptr && (ref->Address = soap_strdup(soap, s.reference.c_str())) == nullptr)
    return nullptr;
  return ref;
}

// Fills response with up to limit of s's messages, in the context.
int fill(struct soap *soap, const subscription_ptr &s, int limit, _tev__PullMessagesResponse *response) {
  response->CurrentTime = time(nullptr);
  response->TerminationTime = termination(*s);
  std::vector<message_ptr> messages = take(s, static_cast<size_t>(limit));
  if (messages.empty())
    return SOAP_OK;
  auto *holders = services::context_array<wsnt__NotificationMessageHolderType>(soap, messages.size());
  if (holders == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < messages.size(); i++) {
    auto *topic = services::context_new<wsnt__TopicExpressionType>(soap);
    if (topic == nullptr)
      return soap->error = SOAP_EOM;
    topic->Dialect = const_cast<char *>(concrete_set_dialect);
    topic->__item = soap_strdup(soap, messages[i]->topic.c_str());
    holders[i].wsnt__Topic = topic;
    holders[i].wsnt__Message.__any = soap_strdup(soap, messages[i]->xml.c_str());
    if (topic->__item == nullptr || holders[i].wsnt__Message.__any == nullptr)
      return soap->error = SOAP_EOM;
  }
  response->__sizeNotificationMessage = static_cast<int>(messages.size());
  response->wsnt__NotificationMessage = holders;
  return SOAP_OK;
}

} // namespace
} // namespace kivd::event

int __tev__CreatePullPointSubscription(struct soap *soap, struct _tev__CreatePullPointSubscription *request,
                                       struct _tev__CreatePullPointSubscriptionResponse *response) {
  auto s = std::make_shared<event::Subscription>();
  if (int rc = event::create(soap, s, request->Filter, request->InitialTerminationTime); rc != SOAP_OK)
    return rc;
  if ((response->SubscriptionReference = event::reference(soap, *s)) == nullptr)
    return soap->error = SOAP_EOM;
  response->wsnt__CurrentTime = time(nullptr);
  response->wsnt__TerminationTime = event::termination(*s);
  return SOAP_OK;
}

int __tev__PullMessages(struct soap *soap, struct _tev__PullMessages *request,
                        struct _tev__PullMessagesResponse *response) {
  event::subscription_ptr s = event::addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  gdouble timeout = 0;
  if (request->Timeout == nullptr || kiv_parse_xsd_durationd(request->Timeout, &timeout) != 0 || timeout < 0 ||
      timeout > event::max_pull_timeout_s || request->MessageLimit < 1)
    return event::fault::pull_messages(soap);
  // A pull point lives on while it is pulled ("shut down without further
  // pull requests").
  event::pulled(s, time(nullptr));
  int limit = std::min(request->MessageLimit, event::max_message_limit);
  if (event::has_messages(s) || timeout == 0)
    return event::fill(soap, s, limit, response);
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout * G_USEC_PER_SEC);
  int rc = core::park(soap, s->key(), deadline, [s, limit](struct soap *ctx, core::wake) {
    if (s->ended)
      return event::fault::sender(ctx, "wsrf-r:ResourceUnknownFault", "The subscription has ended");
    auto *r = services::context_new<_tev__PullMessagesResponse>(ctx);
    if (r == nullptr || event::fill(ctx, s, limit, r) != SOAP_OK)
      return ctx->error = SOAP_EOM;
    return core::send_response(
        ctx, [r](struct soap *c) { soap_serialize__tev__PullMessagesResponse(c, r); },
        [r](struct soap *c) { return soap_put__tev__PullMessagesResponse(c, r, "tev:PullMessagesResponse", nullptr); });
  });
  // A message queued between the look above and the parking found nothing
  // to wake: it wakes the request now.
  if (event::has_messages(s))
    core::complete(s->key());
  return rc;
}

int __tev__SetSynchronizationPoint(struct soap *soap, struct _tev__SetSynchronizationPoint *,
                                   struct _tev__SetSynchronizationPointResponse *) {
  event::subscription_ptr s = event::addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  if (!event::bus::initialize(s)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The camera's event state cannot be read");
    return soap->error = SOAP_FAULT;
  }
  return SOAP_OK;
}
