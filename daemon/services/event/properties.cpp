// SPDX-License-Identifier: LGPL-2.1-or-later
// GetEventProperties: the topics the camera raises (its event system's
// GetTopics), each with its message description, as a topic set, and the
// dialects the filters take.
#include <algorithm>
#include <string>
#include <vector>

#include <glib.h>

#include "services/event/bus.h"
#include "services/context.h"
#include "services/event/faults.h"
#include "services/event/filter.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace kivd::event {
namespace {

// The schema type names as the answer's envelope declares their prefixes.
std::string schema_type(const std::string &type) { return type.rfind("xs:", 0) == 0 ? "xsd:" + type.substr(3) : type; }

// Writes one tt:Source or tt:Data element with a description for each pair, the first being the
// item's name and the second its type. An empty list still gives the element, with nothing in it.
void append_descriptions(std::string &out, const char *element, const items &list) {
  out += "<tt:";
  out += element;
  out += '>';
  for (const auto &[name, type] : list) {
    g_autofree gchar *n = g_markup_escape_text(name.c_str(), -1);
    g_autofree gchar *t = g_markup_escape_text(schema_type(type).c_str(), -1);
    out += "<tt:SimpleItemDescription Name=\"";
    out += n;
    out += "\" Type=\"";
    out += t;
    out += "\"/>";
  }
  out += "</tt:";
  out += element;
  out += '>';
}

// The topic set: the topics' paths as a tree of elements of the topic
// namespace, each topic marked and holding its message description.
std::string topic_set(std::vector<bus::Topic> topics) {
  // Sorting puts a topic ahead of its sub-topics and brings topics with a common parent together,
  // which the loop needs as it shares only the elements still open from the topic before.
  std::ranges::sort(topics, {}, &bus::Topic::path);
  std::string out;
  std::vector<std::string> open; // the elements open now, "tns1:Device"
  // Closes the innermost elements until depth of them are left open.
  auto close_to = [&](size_t depth) {
    while (open.size() > depth) {
      out += "</" + open.back() + ">";
      open.pop_back();
    }
  };
  for (const bus::Topic &t : topics) {
    size_t colon = t.path.find(':');
    // A path without a prefix cannot be named in the topic namespace and is left out.
    if (colon == std::string::npos)
      continue;
    // Keeps the colon, since each name of the path becomes an element with this prefix:
    // "tns1:Device/Trigger" gives "tns1:Device" and "tns1:Trigger".
    std::string prefix = t.path.substr(0, colon + 1);
    g_auto(GStrv) names = g_strsplit(t.path.c_str() + colon + 1, "/", -1);
    std::vector<std::string> path;
    for (char **n = names; *n != nullptr; n++)
      path.push_back(prefix + *n);
    size_t same = 0;
    // Counts the open elements this topic can share. The last name is never shared, so each topic
    // opens its own marked element. After Device/Trigger/DigitalInput, Device/Trigger/Relay has
    // same = 2: only DigitalInput is closed and only Relay opened.
    while (same < open.size() && same + 1 < path.size() && open[same] == path[same])
      same++;
    close_to(same);
    for (size_t i = same; i < path.size(); i++) {
      out += "<" + path[i];
      // The tag is left unfinished, because only the last element of the path takes the topic
      // attribute and the description.
      if (i + 1 == path.size()) {
        out += " wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"";
        out += t.property ? "true" : "false";
        out += "\">";
        append_descriptions(out, "Source", t.source);
        append_descriptions(out, "Data", t.data);
        out += "</tt:MessageDescription>";
      } else {
        out += ">";
      }
      // Stays open after its description, so that a sub-topic coming next is nested inside it.
      open.push_back(path[i]);
    }
  }
  close_to(0);
  return out;
}

// Only the array is allocated: the entries point at the caller's strings, which must live until
// the answer is written. The callers here pass constants.
char **strings(struct soap *soap, std::initializer_list<const char *> list) {
  auto **out = services::context_array<char *>(soap, list.size());
  if (out == nullptr)
    return nullptr;
  size_t i = 0;
  for (const char *s : list)
    out[i++] = const_cast<char *>(s);
  return out;
}

int event_properties(struct soap *soap, struct _tev__GetEventPropertiesResponse *response) {
  std::vector<bus::Topic> topics;
  if (!bus::topics(topics)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The camera's topics cannot be read");
    return soap->error = SOAP_FAULT;
  }
  auto *set = services::context_new<wstop__TopicSetType>(soap);
  if (set == nullptr || (set->__any = soap_strdup(soap, topic_set(std::move(topics)).c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  response->wstop__TopicSet = set;
  response->wsnt__FixedTopicSet = true;
  response->TopicNamespaceLocation = strings(soap, {"http://www.onvif.org/onvif/ver10/topics/topicns.xml"});
  response->__sizeTopicNamespaceLocation = 1;
  response->wsnt__TopicExpressionDialect = strings(soap, {concrete_set_dialect, concrete_dialect});
  response->__sizeTopicExpressionDialect = 2;
  response->MessageContentFilterDialect = strings(soap, {item_filter_dialect});
  response->__sizeMessageContentFilterDialect = 1;
  response->MessageContentSchemaLocation = strings(soap, {"http://www.onvif.org/onvif/ver10/schema/onvif.xsd"});
  response->__sizeMessageContentSchemaLocation = 1;
  if (response->TopicNamespaceLocation == nullptr || response->wsnt__TopicExpressionDialect == nullptr ||
      response->MessageContentFilterDialect == nullptr || response->MessageContentSchemaLocation == nullptr)
    return soap->error = SOAP_EOM;
  return reply_header(soap, "http://www.onvif.org/ver10/events/wsdl/EventPortType/GetEventPropertiesResponse");
}

} // namespace
} // namespace kivd::event

int __tev__GetEventProperties(struct soap *soap, struct _tev__GetEventProperties *,
                              struct _tev__GetEventPropertiesResponse *response) {
  return event::fault::answered(soap, event::event_properties(soap, response));
}
