// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated event system. Events arrive from the event producer (Send),
// from the inputs and the motion alarms (SetInput, SetMotion, the
// kiv-emulator command line) and from the relays as the I/O control state
// service switches them; each is one Event signal. Properties keep their
// state here, so that GetProperties can tell a new subscriber about each.
#include "event_system.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/dbus_peers.h"
#include "timer.h"

namespace kivemu {
namespace {

namespace peer = kiv::peers::event_system;

// Keeps the state of event properties and turns state changes and sent events into Event signals.
// The constructor fills properties_ with an entry per digital input, relay and video source found
// in the parameters. Method calls then go to deliver, for sent events, or to change_own, for
// inputs and motion; both update properties_ where the topic has state and signal through emit.
// Relay sequences enter through the free function run_relay_sequence, which finds the service by a
// shared EventLink, and advance plays their steps with a timer. properties_ and sequences_ have no
// lock and rely on the emulator's thread.
constexpr const char xml[] = R"xml(<node>
  <interface name="com.zemb.EventSystem">
    <method name="Send">
      <arg direction="in" type="s" name="topic"/>
      <arg direction="in" type="a(ss)" name="items"/>
    </method>
    <method name="GetProperties">
      <arg direction="out" type="a(ssxa(ss)a(ss))" name="properties"/>
    </method>
    <method name="GetTopics">
      <arg direction="out" type="a(sba(ss)a(ss))" name="topics"/>
    </method>
    <method name="SetInput">
      <arg direction="in" type="s" name="input"/>
      <arg direction="in" type="b" name="active"/>
    </method>
    <method name="SetMotion">
      <arg direction="in" type="s" name="source"/>
      <arg direction="in" type="b" name="motion"/>
    </method>
    <signal name="Event">
      <arg type="s" name="topic"/>
      <arg type="s" name="operation"/>
      <arg type="x" name="utc_time"/>
      <arg type="a(ss)" name="source"/>
      <arg type="a(ss)" name="data"/>
    </signal>
  </interface>
</node>)xml";

// Simple items (name, value) in their order.
using Items = std::vector<std::pair<std::string, std::string>>;

struct ItemDescription {
  const char *name; // nullptr ends the list
  const char *type;
};

// A topic the camera raises, with its message description.
struct TopicDescription {
  const char *topic;
  // Whether instances of the topic have a lasting state kept in properties_; otherwise each event
  // is a pulse that leaves nothing behind.
  bool property;
  // Room for two items and the terminating empty one; an initialiser must leave that last entry
  // empty, because descriptions_variant and deliver stop only there.
  ItemDescription source[3];
  ItemDescription data[2];
};

// clang-format off
constexpr TopicDescription topics[] = {
    {peer::digital_input_topic, true, {{"InputToken", "tt:ReferenceToken"}, {}}, {{"LogicalState", "xs:boolean"}, {}}},
    {peer::relay_topic, true, {{"RelayToken", "tt:ReferenceToken"}, {}}, {{"LogicalState", "tt:RelayLogicalState"}, {}}},
    {peer::motion_alarm_topic, true, {{"Source", "tt:ReferenceToken"}, {}}, {{"State", "xs:boolean"}, {}}},
    {"tns1:Media/ProfileChanged", false, {{"Token", "tt:ReferenceToken"}, {}}, {{}}},
    {"tns1:Media/ConfigurationChanged", false, {{"Token", "tt:ReferenceToken"}, {"Type", "xs:string"}, {}}, {{}}},
};
// clang-format on

const TopicDescription *describe(const std::string &topic) {
  // nullptr means the topic is not in the table. deliver accepts that, while key and add_own
  // dereference the result and so need a listed topic.
  for (const TopicDescription &d : topics)
    if (topic == d.topic)
      return &d;
  return nullptr;
}

// The topic path of a topic as the event producer declares it
// ("tns1.Media.ProfileChanged" is "tns1:Media/ProfileChanged"); a topic
// that already names its namespace prefix is kept.
std::string topic_path(std::string topic) {
  if (topic.find(':') != std::string::npos)
    return topic;
  size_t dot = topic.find('.');
  if (dot == std::string::npos)
    return topic;
  topic[dot] = ':';
  for (size_t i = dot + 1; i < topic.size(); ++i)
    if (topic[i] == '.')
      topic[i] = '/';
  return topic;
}

GVariant *items_variant(const Items &items) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(ss)"));
  for (const auto &[name, value] : items)
    g_variant_builder_add(&b, "(ss)", name.c_str(), value.c_str());
  return g_variant_builder_end(&b);
}

GVariant *descriptions_variant(const ItemDescription *items) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(ss)"));
  for (const ItemDescription *i = items; i->name != nullptr; ++i)
    g_variant_builder_add(&b, "(ss)", i->name, i->type);
  return g_variant_builder_end(&b);
}

// The port numbers whose direction parameter ends in suffix ("nput",
// "utput"), as the I/O services count them.
std::vector<std::string> ports(const ParameterStore &store, const char *suffix) {
  std::vector<std::string> out;
  for (const std::string &name : store.names()) {
    if (!g_str_has_prefix(name.c_str(), "root.IOPort.I") || !g_str_has_suffix(name.c_str(), ".Direction"))
      continue;
    // The prefix is 13 characters and the suffix 10, so root.IOPort.I3.Direction, 24 long, gives
    // the one character 3. Names with nothing or non-digits in between are skipped.
    const std::string number = name.substr(13, name.size() - 13 - 10);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // Leaving the first letter out of the suffix accepts Input and input alike. Output does not
    // end in nput, so a port is not counted as both.
    if (g_str_has_suffix(store.get(name).value_or("").c_str(), suffix))
      out.push_back(number);
  }
  return out;
}

// The video source tokens: "0" up to root.ImageSource.NbrOfSources.
std::vector<std::string> video_sources(const ParameterStore &store) {
  guint64 n = 0;
  const std::string count = store.get("root.ImageSource.NbrOfSources").value_or("0");
  // The parse accepts 0 to 64; a larger count such as 70, or text that is not a number, yields no
  // sources rather than a clamped list.
  if (!g_ascii_string_to_unsigned(count.c_str(), 10, 0, 64, &n, nullptr))
    n = 0;
  std::vector<std::string> out;
  for (guint64 i = 0; i < n; ++i)
    out.push_back(std::to_string(i));
  return out;
}

const char *boolean(bool b) { return b ? "true" : "false"; }

class EventService;

// The camera's event system while it lives, for the relay service.
struct EventLink {
  std::mutex mutex;
  EventService *service = nullptr;
};

class EventService : public Service {
public:
  // All initial entries share one timestamp, and inputs, relays and motion start false or
  // inactive. No signal is sent for them; clients learn of them from GetProperties.
  explicit EventService(Camera &camera) : camera_(camera), link_(camera.shared<EventLink>()) {
    const gint64 now = g_get_real_time();
    ParameterStore &store = camera.parameters();
    for (const std::string &port : ports(store, "nput"))
      add_own(peer::digital_input_topic, port, boolean(false), now);
    for (const std::string &port : ports(store, "utput"))
      add_own(peer::relay_topic, port, "inactive", now);
    for (const std::string &source : video_sources(store))
      add_own(peer::motion_alarm_topic, source, boolean(false), now);
    // Published last, once properties_ is filled, so that run_relay_sequence cannot reach a
    // service still being set up.
    std::lock_guard lock(link_->mutex);
    link_->service = this;
  }
  ~EventService() override {
    // The link is shared and can outlive this service, so the pointer must be cleared for later
    // lookups to find none.
    std::lock_guard lock(link_->mutex);
    link_->service = nullptr;
  }

  const char *bus_name() const override { return peer::bus_name; }
  std::vector<std::string> object_paths() const override { return {peer::object_path}; }
  const char *node_xml() const override { return xml; }

  GVariant *call_method(const MethodCall &call, GError **error) override {
    if (call.method == peer::send) {
      const gchar *topic = nullptr;
      g_autoptr(GVariantIter) iter = nullptr;
      g_variant_get(call.args, "(&sa(ss))", &topic, &iter);
      Items items;
      const gchar *key = nullptr, *value = nullptr;
      while (g_variant_iter_next(iter, "(&s&s)", &key, &value))
        items.emplace_back(key, value);
      deliver(topic_path(topic), items);
      return nullptr;
    }
    if (call.method == peer::get_properties)
      return properties_variant();
    if (call.method == peer::get_topics)
      return topics_variant();
    // SetInput, SetMotion: GDBus has checked the argument types.
    const gchar *token = nullptr;
    gboolean on = FALSE;
    g_variant_get(call.args, "(&sb)", &token, &on);
    // Any method not matched above ends up here, and all but SetInput is taken as SetMotion, so a
    // new method needs its own branch before this point.
    const bool input = call.method == peer::set_input;
    const char *topic = input ? peer::digital_input_topic : peer::motion_alarm_topic;
    if (!change_own(topic, token, boolean(on))) {
      set_dbus_error(error, input ? peer::no_such_input_error : peer::no_such_source_error,
                     input ? "There is no such digital input" : "There is no such video source");
      return nullptr;
    }
    return nullptr;
  }

  // Ignores a port that has no relay property. The steps are copied out of the variant, so it is
  // not needed after the call, and the first step is applied before returning.
  void run_relay_sequence(guint32 port, GVariant *steps) {
    const std::string token = std::to_string(port);
    if (properties_.count(key(peer::relay_topic, token)) == 0)
      return;
    auto sequence = std::make_unique<Sequence>();
    GVariantIter iter;
    g_variant_iter_init(&iter, steps);
    gboolean active = FALSE;
    gint32 ms = 0;
    // A negative time counts as 0, which means the next step follows at once.
    while (g_variant_iter_next(&iter, "(bi)", &active, &ms))
      sequence->steps.emplace_back(active != FALSE, ms > 0 ? static_cast<guint>(ms) : 0u);
    // Replaces a sequence still running for this port, so its remaining steps are not played.
    sequences_[port] = std::move(sequence);
    advance(port);
  }

private:
  struct Property {
    std::string topic;
    Items source;
    Items data;
    gint64 time;
  };

  // A relay's switching sequence: each step's state and how long it holds.
  struct Sequence {
    std::vector<std::pair<bool, guint>> steps;
    size_t next = 0;
    Timer timer;
  };

  // A property instance is its topic and its source values.
  static std::string key(const std::string &topic, const Items &source) {
    // A NUL byte separates the parts, so values cannot run together: sources 1 and 23 differ from
    // 12 and 3. Item names are left out, so only values and their order count.
    std::string k = topic;
    for (const auto &item : source)
      k += std::string(1, '\0') + item.second;
    return k;
  }
  static std::string key(const char *topic, const std::string &token) {
    const TopicDescription *d = describe(topic);
    return key(topic, Items{{d->source[0].name, token}});
  }

  void add_own(const char *topic, const std::string &token, const char *value, gint64 time) {
    const TopicDescription *d = describe(topic);
    Items source{{d->source[0].name, token}};
    Items data{{d->data[0].name, value}};
    std::string k = key(topic, source);
    properties_[k] = Property{topic, std::move(source), std::move(data), time};
  }

  // Sets the one data item of one of the camera's own property instances;
  // an event when the value changes. False when there is no such instance.
  bool change_own(const char *topic, const std::string &token, const char *value) {
    auto it = properties_.find(key(topic, token));
    if (it == properties_.end())
      return false;
    Property &p = it->second;
    // An unchanged value is a success without a signal, and the timestamp stays that of the last
    // update.
    if (p.data.at(0).second == value)
      return true;
    p.data[0].second = value;
    p.time = g_get_real_time();
    emit(p.topic, peer::changed, p.time, p.source, p.data);
    return true;
  }

  // An event from the event producer: its keys split by the topic's
  // description; a property instance made or changed.
  void deliver(const std::string &topic, Items items) {
    const TopicDescription *d = describe(topic);
    Items source, data;
    if (d != nullptr) {
      // Moves described items out of items in the order of the description, not the sender's. For
      // tns1:Media/ConfigurationChanged, items sent as Type, Token become the source Token, Type.
      // Missing items are skipped.
      auto take = [&items](const ItemDescription *described, Items *into) {
        for (const ItemDescription *i = described; i->name != nullptr; ++i)
          for (auto it = items.begin(); it != items.end(); ++it)
            if (it->first == i->name) {
              into->push_back(std::move(*it));
              // erase invalidates the iterator, so the loop must stop here; a duplicate name
              // therefore stays in items and ends up in data.
              items.erase(it);
              break;
            }
      };
      take(d->source, &source);
      take(d->data, &data);
    }
    for (auto &item : items)
      data.push_back(std::move(item));
    const gint64 now = g_get_real_time();
    if (d == nullptr || !d->property) {
      emit(topic, peer::pulse, now, source, data);
      return;
    }
    const std::string k = key(topic, source);
    // Looked up before the assignment, which creates the entry; afterwards every instance would
    // seem known.
    const bool known = properties_.count(k) != 0;
    properties_[k] = Property{topic, source, data, now};
    emit(topic, known ? peer::changed : peer::initialized, now, source, data);
  }

  void emit(const std::string &topic, const char *operation, gint64 time, const Items &source, const Items &data) {
    GDBusConnection *connection = camera_.connection();
    if (connection == nullptr)
      return;
    g_dbus_connection_emit_signal(
        connection, nullptr, peer::object_path, peer::interface, peer::event,
        g_variant_new("(ssx@a(ss)@a(ss))", topic.c_str(), operation, time, items_variant(source), items_variant(data)),
        nullptr);
  }

  // Runs the steps of port's sequence up to the next one that must wait.
  void advance(guint32 port) {
    // Looks the sequence up by port each time, since the timer callback holds only the number and
    // the entry may have been replaced or removed meanwhile.
    auto it = sequences_.find(port);
    if (it == sequences_.end())
      return;
    Sequence &s = *it->second;
    while (s.next < s.steps.size()) {
      const auto [active, ms] = s.steps[s.next++];
      change_own(peer::relay_topic, std::to_string(port), active ? "active" : "inactive");
      // The last step's time is not waited for, as nothing follows it. With steps (true, 500) and
      // (false, 0) the relay goes active, the timer runs 500 ms, then it goes inactive and the
      // sequence is removed.
      if (ms > 0 && s.next < s.steps.size()) {
        s.timer.start(camera_.context(), ms, [this, port] { advance(port); });
        return;
      }
    }
    sequences_.erase(it);
  }

  // Each property is reported as initialized, with its current values and the time of its last
  // update, in key order.
  GVariant *properties_variant() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ssxa(ss)a(ss))"));
    for (const auto &[k, p] : properties_)
      g_variant_builder_add(&b, "(ssx@a(ss)@a(ss))", p.topic.c_str(), peer::initialized, p.time,
                            items_variant(p.source), items_variant(p.data));
    return g_variant_new("(@a(ssxa(ss)a(ss)))", g_variant_builder_end(&b));
  }

  static GVariant *topics_variant() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(sba(ss)a(ss))"));
    for (const TopicDescription &d : topics)
      g_variant_builder_add(&b, "(sb@a(ss)@a(ss))", d.topic, d.property, descriptions_variant(d.source),
                            descriptions_variant(d.data));
    return g_variant_new("(@a(sba(ss)a(ss)))", g_variant_builder_end(&b));
  }

  Camera &camera_;
  std::shared_ptr<EventLink> link_;
  std::map<std::string, Property> properties_;
  // By relay port; an entry exists only while its steps are still being played.
  std::map<guint32, std::unique_ptr<Sequence>> sequences_;
};

} // namespace

// Does nothing when the camera has no event service. The lock covers just the pointer lookup, so
// call this on the emulator's thread, where the service's other work runs.
void run_relay_sequence(Camera &camera, guint32 port, GVariant *steps) {
  EventService *service = nullptr;
  {
    auto link = camera.shared<EventLink>();
    std::lock_guard lock(link->mutex);
    service = link->service;
  }
  if (service != nullptr)
    service->run_relay_sequence(port, steps);
}

std::unique_ptr<Service> make_event_service(Camera &camera) { return std::make_unique<EventService>(camera); }

} // namespace kivemu
