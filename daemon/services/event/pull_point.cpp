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

constexpr char create_action[] =
    "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionResponse";
constexpr char pull_action[] = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesResponse";
constexpr char synchronization_action[] =
    "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/SetSynchronizationPointResponse";

// Creates pull points and answers their pulls. A pull is answered at once by fill() when messages
// are queued or its Timeout is zero; otherwise it is parked under the subscription's key and a
// callback builds the answer later in the context it is given. SetSynchronizationPoint asks the
// bus to initialize the subscription again. PullMessages and SetSynchronizationPoint start with
// event::addressed() and stop when it gives nullptr.
wsa5__EndpointReferenceType *reference(struct soap *soap, const Subscription &s) {
  auto *ref = services::context_new<wsa5__EndpointReferenceType>(soap);
  if (ref != nullptr && (ref->Address = soap_strdup(soap, s.reference.c_str())) == nullptr)
    return nullptr;
  return ref;
}

// Fills response with up to limit of s's messages, in the context.
int fill(struct soap *soap, const subscription_ptr &s, int limit, _tev__PullMessagesResponse *response) {
  response->CurrentTime = camera_time();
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

// The answer of a parked pull, once an event or its deadline came.
int resume_pull(struct soap *ctx, const subscription_ptr &s, int limit, const std::string &relates_to) {
  if (s->ended) {
    fault::notification(ctx, "wsrf-r:ResourceUnknownFault", "The subscription has ended");
    return reply_header(ctx, fault::action, relates_to) == SOAP_OK ? SOAP_FAULT : SOAP_EOM;
  }
  auto *r = services::context_new<_tev__PullMessagesResponse>(ctx);
  if (r == nullptr || fill(ctx, s, limit, r) != SOAP_OK || reply_header(ctx, pull_action, relates_to) != SOAP_OK)
    return ctx->error = SOAP_EOM;
  return core::send_response(
      ctx, [r](struct soap *c) { soap_serialize__tev__PullMessagesResponse(c, r); },
      [r](struct soap *c) { return soap_put__tev__PullMessagesResponse(c, r, "tev:PullMessagesResponse", nullptr); });
}

int pull(struct soap *soap, struct _tev__PullMessages *request, struct _tev__PullMessagesResponse *response) {
  subscription_ptr s = addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  gdouble timeout = 0;
  if (request->Timeout == nullptr || kiv_parse_xsd_durationd(request->Timeout, &timeout) != 0 || timeout < 0 ||
      timeout > max_pull_timeout_s || request->MessageLimit < 1)
    return fault::pull_messages(soap);
  // A pull point lives on while it is pulled ("shut down without further
  // pull requests").
  pulled(s);
  int limit = std::min(request->MessageLimit, max_message_limit);
  if (reply_header(soap, pull_action) != SOAP_OK)
    return SOAP_EOM;
  if (has_messages(s) || timeout == 0)
    return fill(soap, s, limit, response);
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout * G_USEC_PER_SEC);
  std::string relates_to = message_id(soap);
  int rc = core::park(soap, s->key(), deadline, [s, limit, relates_to](struct soap *ctx, core::wake) {
    return resume_pull(ctx, s, limit, relates_to);
  });
  // Not parked (its share of the parked requests is taken): answered now,
  // as at its deadline.
  if (rc == SOAP_OK)
    return fill(soap, s, limit, response);
  // A message queued between the look above and the parking found nothing
  // to wake: it wakes the request now.
  if (has_messages(s))
    core::complete(s->key());
  return rc;
}

int create_pull_point(struct soap *soap, struct _tev__CreatePullPointSubscription *request,
                      struct _tev__CreatePullPointSubscriptionResponse *response) {
  auto s = std::make_shared<Subscription>();
  if (int rc = create(soap, s, request->Filter, request->InitialTerminationTime); rc != SOAP_OK)
    return rc;
  if ((response->SubscriptionReference = reference(soap, *s)) == nullptr)
    return soap->error = SOAP_EOM;
  response->wsnt__CurrentTime = camera_time();
  response->wsnt__TerminationTime = termination(*s);
  return reply_header(soap, create_action);
}

int synchronize(struct soap *soap) {
  subscription_ptr s = addressed(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  if (!bus::initialize(s)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The camera's event state cannot be read");
    return soap->error = SOAP_FAULT;
  }
  return reply_header(soap, synchronization_action);
}

} // namespace
} // namespace kivd::event

int __tev__CreatePullPointSubscription(struct soap *soap, struct _tev__CreatePullPointSubscription *request,
                                       struct _tev__CreatePullPointSubscriptionResponse *response) {
  return event::fault::answered(soap, event::create_pull_point(soap, request, response));
}

int __tev__PullMessages(struct soap *soap, struct _tev__PullMessages *request,
                        struct _tev__PullMessagesResponse *response) {
  return event::fault::answered(soap, event::pull(soap, request, response));
}

int __tev__SetSynchronizationPoint(struct soap *soap, struct _tev__SetSynchronizationPoint *,
                                   struct _tev__SetSynchronizationPointResponse *) {
  return event::fault::answered(soap, event::synchronize(soap));
}
