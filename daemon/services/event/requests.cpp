// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/requests.h"

#include <glib.h>

#include "services/event/bus.h"
#include "services/event/faults.h"
#include "kivutil.h"
#include "onvifdH.h"

namespace kivd::event {
namespace {

constexpr size_t max_expressions = 32;

int filter_fault(struct soap *soap, Filter::error e) {
  switch (e) {
  case Filter::error::none: return SOAP_OK;
  case Filter::error::topic_dialect_unknown:
    return fault::sender(soap, "wsnt:TopicExpressionDialectUnknownFault", "The topic expression dialect is unknown");
  case Filter::error::invalid_topic:
    return fault::sender(soap, "wsnt:InvalidTopicExpressionFault", "The topic expression is not valid");
  case Filter::error::content_dialect_unknown:
    return fault::sender(soap, "wsnt:InvalidFilterFault", "The message content dialect is unknown");
  case Filter::error::invalid_content:
    return fault::sender(soap, "wsnt:InvalidMessageContentExpressionFault",
                         "The message content expression is not valid");
  }
  return SOAP_OK;
}

} // namespace

bool termination_time(const char *text, time_t now, time_t &out) {
  time_t t = 0;
  if (text == nullptr || *text == '\0') {
    t = now + default_termination_s;
  } else {
    g_autofree gchar *trimmed = g_strstrip(g_strdup(text));
    if (trimmed[0] == 'P' || (trimmed[0] == '-' && trimmed[1] == 'P')) {
      gint seconds = 0;
      if (kiv_parse_xsd_duration(trimmed, &seconds) != 0 || seconds <= 0)
        return false;
      t = now + seconds;
    } else if (kiv_parse_xsd_date_time(trimmed, &t) != 0 || t <= now) {
      return false;
    }
  }
  out = std::min(t, now + max_termination_s);
  return true;
}

int read_filter(struct soap *soap, const wsnt__FilterType *filter, Filter &out) {
  if (filter == nullptr)
    return SOAP_OK;
  size_t n = static_cast<size_t>(std::max(0, filter->__sizeTopicExpression)) +
             static_cast<size_t>(std::max(0, filter->__sizeMessageContent));
  size_t bytes = 0;
  for (int i = 0; i < filter->__sizeTopicExpression; i++)
    bytes += filter->wsnt__TopicExpression[i].__item != nullptr ? strlen(filter->wsnt__TopicExpression[i].__item) : 0;
  for (int i = 0; i < filter->__sizeMessageContent; i++)
    bytes += filter->wsnt__MessageContent[i].__item != nullptr ? strlen(filter->wsnt__MessageContent[i].__item) : 0;
  if (n > max_expressions || bytes > max_filter_bytes)
    return fault::sender(soap, "wsnt:InvalidFilterFault", "The filter is too large");
  for (int i = 0; i < filter->__sizeTopicExpression; i++) {
    const wsnt__TopicExpressionType &t = filter->wsnt__TopicExpression[i];
    if (int rc = filter_fault(soap, out.add_topic(t.Dialect, t.__item != nullptr ? t.__item : "")); rc != SOAP_OK)
      return rc;
  }
  for (int i = 0; i < filter->__sizeMessageContent; i++) {
    const wsnt__QueryExpressionType &q = filter->wsnt__MessageContent[i];
    if (int rc = filter_fault(soap, out.add_content(q.Dialect, q.__item != nullptr ? q.__item : "")); rc != SOAP_OK)
      return rc;
  }
  return SOAP_OK;
}

std::string requester(struct soap *soap) {
  const auto *user = static_cast<const char *>(kiv_get_wssecurity_userdata(soap));
  return user != nullptr ? user : "";
}

subscription_ptr addressed(struct soap *soap) {
  subscription_ptr s = from_path(soap->path);
  // Another user's subscription is as unknown as one that never was.
  if (s == nullptr || s->user != requester(soap)) {
    fault::sender(soap, "wsrf-r:ResourceUnknownFault", "No such subscription at this address");
    return nullptr;
  }
  return s;
}

int create(struct soap *soap, const subscription_ptr &s, const wsnt__FilterType *filter, const char *initial) {
  time_t now = time(nullptr);
  if (!termination_time(initial, now, s->termination))
    return fault::sender(soap, "wsnt:UnacceptableInitialTerminationTimeFault",
                         "The initial termination time is malformed or not in the future");
  s->lifetime = s->termination - now;
  if (int rc = read_filter(soap, filter, s->filter); rc != SOAP_OK)
    return rc;
  s->user = requester(soap);
  if (!bus::start())
    return fault::receiver(soap, "wsnt:SubscribeCreationFailedFault", "The camera's events cannot be reached");
  const char *scheme = kiv_get_wsscheme_addr_userdata(soap);
  if (add(s, scheme != nullptr ? scheme : "") != refusal::none)
    return fault::receiver(soap, "wsnt:SubscribeCreationFailedFault", "Too many subscriptions");
  // A change signalled while its state is read comes before it.
  if (!bus::initialize(s))
    g_info("subscription %llu starts without the properties' state", static_cast<unsigned long long>(s->id));
  return SOAP_OK;
}

} // namespace kivd::event
