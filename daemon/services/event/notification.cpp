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

namespace kivd::event {
namespace {

constexpr char subscribe_action[] = "http://docs.oasis-open.org/wsn/bw-2/NotificationProducer/SubscribeResponse";
constexpr char renew_action[] = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewResponse";
constexpr char unsubscribe_action[] = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeResponse";

int subscribe(struct soap *soap, struct _wsnt__Subscribe *request, struct _wsnt__SubscribeResponse *response) {
  push::Address consumer;
  if (request->ConsumerReference == nullptr || request->ConsumerReference->Address == nullptr ||
      !push::parse(request->ConsumerReference->Address, consumer))
    return fault::notification(soap, "wsnt:SubscribeCreationFailedFault",
                               "The consumer's address is not an http URL with a literal address");
  if (!push::allowed(consumer))
    return fault::notification(soap, "wsnt:SubscribeCreationFailedFault",
                               "The consumer's address is not one notifications are sent to");
  auto s = std::make_shared<Subscription>();
  s->push = true;
  s->consumer = request->ConsumerReference->Address;
  if (int rc = create(soap, s, request->Filter, request->InitialTerminationTime); rc != SOAP_OK)
    return rc;
  auto *ref = services::context_new<wsa5__EndpointReferenceType>(soap);
  response->CurrentTime = services::context_value(soap, camera_time());
  response->TerminationTime = services::context_value(soap, termination(*s));
  if (ref == nullptr || (ref->Address = soap_strdup(soap, s->reference.c_str())) == nullptr ||
      response->CurrentTime == nullptr || response->TerminationTime == nullptr)
    return soap->error = SOAP_EOM;
  response->SubscriptionReference = ref;
  return reply_header(soap, subscribe_action);
}

int renew_subscription(struct soap *soap, struct _wsnt__Renew *request, struct _wsnt__RenewResponse *response) {
  subscription_ptr s = addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  time_t now = camera_time();
  time_t t = 0;
  termination_error e = request->TerminationTime == nullptr ? termination_error::malformed
                                                            : termination_time(request->TerminationTime, now, t);
  if (e != termination_error::none)
    return refuse_termination(soap, "wsnt:UnacceptableTerminationTimeFault", e, now);
  renew(s, t - now);
  response->TerminationTime = t;
  if ((response->CurrentTime = services::context_value(soap, now)) == nullptr)
    return soap->error = SOAP_EOM;
  return reply_header(soap, renew_action);
}

int unsubscribe(struct soap *soap) {
  subscription_ptr s = addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  end(s);
  return reply_header(soap, unsubscribe_action);
}

} // namespace
} // namespace kivd::event

int __tev__Subscribe(struct soap *soap, struct _wsnt__Subscribe *request, struct _wsnt__SubscribeResponse *response) {
  return event::fault::answered(soap, event::subscribe(soap, request, response));
}

int __tev__Renew(struct soap *soap, struct _wsnt__Renew *request, struct _wsnt__RenewResponse *response) {
  return event::fault::answered(soap, event::renew_subscription(soap, request, response));
}

int __tev__Unsubscribe(struct soap *soap, struct _wsnt__Unsubscribe *, struct _wsnt__UnsubscribeResponse *) {
  return event::fault::answered(soap, event::unsubscribe(soap));
}
