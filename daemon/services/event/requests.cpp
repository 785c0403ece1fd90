// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/requests.h"

#include <algorithm>
#include <map>
#include <optional>

#include <glib.h>

#include "services/event/bus.h"
#include "services/event/faults.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "core/soap_io.h"
#include "security/user_store.h"

namespace kivd::event {
namespace {

constexpr size_t max_expressions = 32;
constexpr char topics_ns[] = "http://www.onvif.org/ver10/topics";
// The prefix the filters write the topic namespace with.
constexpr char topics_prefix[] = "tns1";

int filter_fault(struct soap *soap, Filter::error e) {
  switch (e) {
  case Filter::error::none: return SOAP_OK;
  case Filter::error::topic_dialect_unknown:
    return fault::notification(soap, "wsnt:TopicExpressionDialectUnknownFault",
                               "The topic expression dialect is unknown");
  case Filter::error::invalid_topic:
    return fault::notification(soap, "wsnt:InvalidTopicExpressionFault", "The topic expression is not valid");
  case Filter::error::content_dialect_unknown:
    return fault::notification(soap, "wsnt:InvalidFilterFault", "The message content dialect is unknown");
  case Filter::error::invalid_content:
    return fault::notification(soap, "wsnt:InvalidMessageContentExpressionFault",
                               "The message content expression is not valid");
  }
  return SOAP_OK;
}

// The namespace prefixes the request declares, wherever it declares them
// (the request is small and its topic expressions' prefixes are declared on
// the expression or an element around it).
std::map<std::string, std::string, std::less<>> declarations(std::string_view xml) {
  std::map<std::string, std::string, std::less<>> out;
  constexpr std::string_view mark = "xmlns:";
  for (size_t at = xml.find(mark); at != std::string_view::npos; at = xml.find(mark, at + 1)) {
    size_t name = at + mark.size();
    size_t eq = xml.find('=', name);
    if (eq == std::string_view::npos)
      break;
    std::string_view prefix = xml.substr(name, eq - name);
    size_t q = eq + 1;
    while (q < xml.size() && g_ascii_isspace(xml[q]))
      q++;
    if (q >= xml.size() || (xml[q] != '"' && xml[q] != '\''))
      continue;
    size_t close = xml.find(xml[q], q + 1);
    if (close == std::string_view::npos)
      break;
    while (!prefix.empty() && g_ascii_isspace(prefix.back()))
      prefix.remove_suffix(1);
    out.insert_or_assign(std::string(prefix), std::string(xml.substr(q + 1, close - q - 1)));
  }
  return out;
}

enum class topic_check { ok, invalid, unsupported };

// The namespace of one alternative's prefix, and where its path starts
// after the colon; the parser has already written the expression's first
// prefix as the namespace table's ("tns1" for the topics) or as the quoted
// namespace ("\"urn:x\":Device") when the table has none, and an
// undeclared one as an empty namespace. nullopt: no prefix, or one the
// request does not declare.
std::optional<std::string> namespace_of(std::string_view t,
                                        const std::map<std::string, std::string, std::less<>> &decls, size_t &colon) {
  if (!t.empty() && t[0] == '"') {
    size_t close = t.find('"', 1);
    // "" is the parser's mark of a prefix the request does not declare.
    if (close == std::string_view::npos || close == 1 || close + 1 >= t.size() || t[close + 1] != ':')
      return std::nullopt;
    colon = close + 1;
    return std::string(t.substr(1, close - 1));
  }
  colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return std::nullopt;
  std::string_view prefix = t.substr(0, colon);
  if (auto it = decls.find(prefix); it != decls.end())
    return it->second;
  // The table's own prefix, written by the parser for another one bound to
  // the topic namespace.
  bool topics_declared = std::ranges::any_of(decls, [](const auto &d) { return d.second == topics_ns; });
  if (prefix == topics_prefix && topics_declared)
    return std::string(topics_ns);
  return std::nullopt;
}

// The topic paths of one expression (alternatives joined by "|"), their
// prefixes resolved through decls and written as topics_prefix, into out
// (each with "//." kept); invalid for a prefix the request does not
// declare, unsupported for a namespace other than the topics'.
topic_check resolve(std::string_view expression, const std::map<std::string, std::string, std::less<>> &decls,
                    std::vector<std::string> &out) {
  g_auto(GStrv) parts = g_strsplit(std::string(expression).c_str(), "|", -1);
  for (char **p = parts; *p != nullptr; p++) {
    std::string_view t = g_strstrip(*p);
    size_t colon = 0;
    std::optional<std::string> ns = namespace_of(t, decls, colon);
    if (!ns)
      return topic_check::invalid;
    if (*ns != topics_ns)
      return topic_check::unsupported;
    out.push_back(std::string(topics_prefix) + std::string(t.substr(colon)));
  }
  return out.empty() ? topic_check::invalid : topic_check::ok;
}

// Whether the camera raises a topic that path ("tns1:Device//.", say) names.
bool camera_has(const std::vector<bus::Topic> &topics, std::string_view path) {
  bool subtree = path.size() >= 3 && path.substr(path.size() - 3) == "//.";
  if (subtree)
    path.remove_suffix(3);
  for (const bus::Topic &t : topics) {
    std::string_view have = t.path;
    if (have == path ||
        (subtree && have.size() > path.size() && have.substr(0, path.size()) == path && have[path.size()] == '/'))
      return true;
  }
  return false;
}

// Adds the topic expressions of filter to out; SOAP_OK or the fault built.
int read_topics(struct soap *soap, const wsnt__FilterType *filter, Filter &out) {
  if (filter->__sizeTopicExpression <= 0)
    return SOAP_OK;
  auto decls = declarations(soap_io::input());
  std::vector<bus::Topic> topics;
  bool known = bus::topics(topics);
  for (int i = 0; i < filter->__sizeTopicExpression; i++) {
    const wsnt__TopicExpressionType &t = filter->wsnt__TopicExpression[i];
    // The dialect first: an expression of another dialect is not read.
    if (!Filter::topic_dialect_known(t.Dialect))
      return filter_fault(soap, Filter::error::topic_dialect_unknown);
    std::vector<std::string> paths;
    topic_check c = resolve(t.__item != nullptr ? t.__item : "", decls, paths);
    if (c == topic_check::invalid)
      return filter_fault(soap, Filter::error::invalid_topic);
    if (c == topic_check::unsupported)
      return fault::notification(soap, "wsnt:TopicNotSupportedFault", "The camera has no such topic");
    std::string joined;
    for (const std::string &p : paths)
      joined += (joined.empty() ? "" : "|") + p;
    if (int rc = filter_fault(soap, out.add_topic(t.Dialect, joined)); rc != SOAP_OK)
      return rc;
    for (const std::string &p : paths)
      if (known && !camera_has(topics, p))
        return fault::notification(soap, "wsnt:TopicNotSupportedFault", "The camera has no such topic");
  }
  return SOAP_OK;
}

// The requester, its address and whether it is an administrator.
Owner owner_of(struct soap *soap) {
  Owner o;
  o.user = requester(soap);
  o.address = soap->host;
  if (users::Store *store = users::device_store(); store != nullptr && !o.user.empty()) {
    std::shared_ptr<const users::Set> set = store->snapshot();
    const users::User *u = set->find(o.user);
    o.administrator = u != nullptr && u->level == policy::user_level::administrator;
  }
  return o;
}

// Whether an xsd:duration that the parser cannot count in seconds (years,
// months, or too long) names a time after now: positive and not zero.
bool long_and_positive(const char *text) {
  if (text[0] != 'P')
    return false;
  for (const char *c = text; *c != '\0'; c++)
    if (*c >= '1' && *c <= '9')
      return true;
  return false;
}

} // namespace

termination_error termination_time(const char *text, time_t now, time_t &out) {
  time_t t = 0;
  if (text == nullptr || *text == '\0') {
    t = now + default_termination_s;
  } else {
    g_autofree gchar *trimmed = g_strstrip(g_strdup(text));
    if (trimmed[0] == 'P' || (trimmed[0] == '-' && trimmed[1] == 'P')) {
      // A "T" with no hours, minutes or seconds after it is no xsd:duration.
      const char *time_part = strchr(trimmed, 'T');
      if (time_part != nullptr && !g_ascii_isdigit(time_part[1]))
        return termination_error::malformed;
      gint seconds = 0;
      gint rc = kiv_parse_xsd_duration(trimmed, &seconds);
      if (rc == 0 && seconds <= 0)
        return termination_error::not_in_future;
      if (rc == 0)
        t = now + seconds;
      else if (rc == -2 || rc == -3)
        // Years and months are longer than any grant, as is a duration
        // beyond the parser's range: capped below, as a far date is.
        t = long_and_positive(trimmed) ? now + max_termination_s : now;
      else
        return termination_error::malformed;
      if (t <= now)
        return termination_error::not_in_future;
    } else if (kiv_parse_xsd_date_time(trimmed, &t) != 0) {
      return termination_error::malformed;
    } else if (t <= now) {
      return termination_error::not_in_future;
    }
  }
  out = std::min(t, now + max_termination_s);
  return termination_error::none;
}

int refuse_termination(struct soap *soap, const char *subcode, termination_error e, time_t now) {
  return fault::termination(soap, subcode,
                            e == termination_error::malformed ? "The termination time is malformed"
                                                              : "The termination time is not in the future",
                            now + 1, now + max_termination_s);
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
    return fault::notification(soap, "wsnt:InvalidFilterFault", "The filter is too large");
  if (int rc = read_topics(soap, filter, out); rc != SOAP_OK)
    return rc;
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
  if (s == nullptr || s->user() != requester(soap)) {
    fault::notification(soap, "wsrf-r:ResourceUnknownFault", "No such subscription at this address");
    return nullptr;
  }
  return s;
}

int create(struct soap *soap, const subscription_ptr &s, const wsnt__FilterType *filter, const char *initial) {
  time_t now = camera_time();
  time_t t = 0;
  if (termination_error e = termination_time(initial, now, t); e != termination_error::none)
    return refuse_termination(soap, "wsnt:UnacceptableInitialTerminationTimeFault", e, now);
  renew(s, t - now);
  if (int rc = read_filter(soap, filter, s->filter); rc != SOAP_OK)
    return rc;
  s->owner = owner_of(soap);
  if (!bus::start())
    return fault::notification(soap, "wsnt:SubscribeCreationFailedFault", "The camera's events cannot be reached");
  const char *scheme = kiv_get_wsscheme_addr_userdata(soap);
  switch (add(s, scheme != nullptr ? scheme : "")) {
  case refusal::none: break;
  case refusal::too_many:
    return fault::notification(soap, "wsnt:SubscribeCreationFailedFault", "Too many subscriptions");
  case refusal::too_much_filtering:
    return fault::notification(soap, "wsnt:SubscribeCreationFailedFault",
                               "The subscriptions' content filters are too many or too large");
  }
  // A change signalled while its state is read comes before it.
  if (!bus::initialize(s))
    g_info("subscription %llu starts without the properties' state", static_cast<unsigned long long>(s->id));
  return SOAP_OK;
}

} // namespace kivd::event
