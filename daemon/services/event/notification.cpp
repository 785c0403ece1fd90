// SPDX-License-Identifier: LGPL-2.1-or-later
// WS-BaseNotification: a push subscription (Notify sent to the consumer),
// and the subscription manager's Renew and Unsubscribe, for pull points and
// push subscriptions alike.
#include "services/context.h"
#include "services/event/faults.h"
#include "onvifdH.h"
#include "services/event/push.h"
#include "services/event/requests.h"

using namespace kivd;

int __tev__Subscribe(struct soap *soap, struct _wsnt__Subscribe *request, struct _wsnt__SubscribeResponse *response) {
  event::push::Address consumer;
  if (request->ConsumerReference == nullptr || request->ConsumerReference->Address == nullptr ||
      !event::push::parse(request->ConsumerReference->Address, consumer))
    return event::fault::sender(soap, "wsnt:SubscribeCreationFailedFault",
                                "The consumer's address is not an http URL with a literal address");
  auto s = std::make_shared<event::Subscription>();
  s->push = true;
  s->consumer = request->ConsumerReference->Address;
  event::push::start();
  if (int rc = event::create(soap, s, request->Filter, request->InitialTerminationTime); rc != SOAP_OK)
    return rc;
  auto *ref = services::context_new<wsa5__EndpointReferenceType>(soap);
  response->CurrentTime = services::context_value(soap, time(nullptr));
  response->TerminationTime = services::context_value(soap, event::termination(*s));
  if (ref == nullptr || (ref->Address = soap_strdup(soap, s->reference.c_str())) == nullptr ||
      response->CurrentTime == nullptr || response->TerminationTime == nullptr)
    return soap->error = SOAP_EOM;
  response->SubscriptionReference = ref;
  return SOAP_OK;
}

int __tev__Renew(struct soap *soap, struct _wsnt__Renew *request, struct _wsnt__RenewResponse *response) {
  event::subscription_ptr s = event::addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  time_t now = time(nullptr);
  time_t t = 0;
  if (request->TerminationTime == nullptr || !event::termination_time(request->TerminationTime, now, t))
    return event::fault::sender(soap, "wsnt:UnacceptableTerminationTimeFault",
                                "The termination time is malformed or not in the future");
  event::renew(s, t, now);
  response->TerminationTime = t;
  if ((response->CurrentTime = services::context_value(soap, now)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __tev__Unsubscribe(struct soap *soap, struct _wsnt__Unsubscribe *, struct _wsnt__UnsubscribeResponse *) {
  event::subscription_ptr s = event::addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  event::end(s);
  return SOAP_OK;
}
