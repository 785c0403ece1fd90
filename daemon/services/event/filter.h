/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A subscription's filter: topic expressions of the concrete set dialect
// (alternatives joined by "|", each a concrete topic path, "//." after a
// path taking its sub-topics too), and message content expressions of the
// ONVIF item filter dialect (boolean() of SimpleItem tests on Name and
// Value, joined by and, or, not). An event passes when it matches one of
// the topic expressions (or there are none) and every content expression.
#pragma once

#include <memory>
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

struct content_node;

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

  // Adds a topic expression in dialect (nullptr: the concrete set); the
  // topic's prefix is the one the namespace table gives the topic
  // namespace ("tns1").
  error add_topic(const char *dialect, std::string_view expression);
  // Adds a message content expression in dialect.
  error add_content(const char *dialect, std::string_view expression);

  bool matches(const event_view &e) const;

private:
  struct topic {
    std::string path;
    bool subtree = false;
  };
  std::vector<std::vector<topic>> topics_;
  std::vector<std::unique_ptr<content_node>> contents_;
};

} // namespace kivd::event
