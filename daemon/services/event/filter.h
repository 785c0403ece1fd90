/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A subscription's filter: topic expressions of the concrete set dialect
// (alternatives joined by "|", each a concrete topic path, "//." after a
// path taking its sub-topics too), and message content expressions of the
// ONVIF item filter dialect (boolean() of SimpleItem tests on Name and
// Value, joined by and, or, not). An event passes when it matches one of
// the topic expressions (or there are none) and every content expression.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivd::event {

inline constexpr char concrete_set_dialect[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
inline constexpr char simple_dialect[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Simple";
inline constexpr char concrete_dialect[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";
inline constexpr char item_filter_dialect[] = "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter";

using items = std::vector<std::pair<std::string, std::string>>;

// What a filter sees of an event.
struct event_view {
  std::string_view topic; // "tns1:Device/Trigger/DigitalInput"
  const items &source;
  const items &data;
};

class Filter {
public:
  // Why a filter was refused, one for each fault of a subscription request.
  enum class error {
    none,
    topic_dialect_unknown,
    invalid_topic,
    content_dialect_unknown,
    invalid_content,
  };

  Filter();
  ~Filter();
  Filter(Filter &&) noexcept;
  Filter &operator=(Filter &&) noexcept;

  // Whether topic expressions of dialect are read (nullptr: the concrete set).
  static bool topic_dialect_known(const char *dialect);
  // Adds a topic expression in dialect (nullptr: the concrete set); the
  // topic's prefix is the one the namespace table gives the topic
  // namespace ("tns1").
  error add_topic(const char *dialect, std::string_view expression);
  // Adds a message content expression in dialect.
  error add_content(const char *dialect, std::string_view expression);

  bool matches(const event_view &e) const;
  // Whether e passes the topic expressions alone.
  bool matches_topic(std::string_view path) const;
  // Whether it has content expressions (whose matching costs more than the
  // topics').
  bool has_content() const { return !roots_.empty(); }
  // The steps of its content expressions: what matching one event costs it,
  // at most, for each item of the event.
  size_t work() const { return ops_.size(); }

  // One step of a compiled content expression, in a flat array in prefix
  // order: a node's children follow it, each after the previous one's
  // subtree. Kept small, as a subscription holds its filter for its life.
  struct op {
    enum class kind : uint8_t { all, any, negate, item, name_is, value_is } what;
    uint8_t part = 0;      // item: 0 any simple item, 1 a source item, 2 a data item
    uint16_t children = 0; // all, any, negate, item
    uint16_t size = 1;     // its subtree, itself included
    uint16_t text = 0;     // name_is, value_is: its text in text_
    uint16_t length = 0;
  };

private:
  struct topic {
    std::string path;
    bool subtree = false;
  };
  bool eval(size_t at, const event_view &e, const std::pair<std::string, std::string> *item) const;

  std::vector<std::vector<topic>> topics_;
  std::vector<op> ops_;
  std::vector<uint16_t> roots_; // where each content expression starts in ops_
  std::string text_;            // the names and values the steps compare with
};

} // namespace kivd::event
