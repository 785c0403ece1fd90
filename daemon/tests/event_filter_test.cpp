// SPDX-License-Identifier: LGPL-2.1-or-later
// The event service's filters: topic expressions and item filter
// expressions, read and matched against one event, as a table.
#include <gtest/gtest.h>

#include "services/event/filter.h"

using namespace kivd;

namespace {

using event::Filter;

// The table's one event carries "1" among its source items and "true" among its data items. So
// //tt:Source/tt:SimpleItem[@Name="LogicalState"] finds nothing, while the same name under
// //tt:Data matches.
const event::items source = {{"InputToken", "1"}};
const event::items data = {{"LogicalState", "true"}};
const event::event_view input{"tns1:Device/Trigger/DigitalInput", source, data};

// A row gives at most one of the two expressions, so an expected error belongs to that expression
// alone. Where an error is expected, matches is not read and stands at false.
struct Case {
  const char *topic;   // nullptr: none
  const char *content; // nullptr: none
  Filter::error error;
  bool matches;
};

// clang-format off
constexpr Case cases[] = {
    {nullptr, nullptr, Filter::error::none, true},
    {"tns1:Device/Trigger/DigitalInput", nullptr, Filter::error::none, true},
    {"tns1:Device/Trigger/Relay", nullptr, Filter::error::none, false},
    {"tns1:Device/Trigger/Relay | tns1:Device/Trigger/DigitalInput", nullptr, Filter::error::none, true},
    {"tns1:Device//.", nullptr, Filter::error::none, true},
    {"tns1:Device/Trigger", nullptr, Filter::error::none, false},
    {"tns1:Dev//.", nullptr, Filter::error::none, false},
    {"Device/Trigger", nullptr, Filter::error::invalid_topic, false},
    {"tns1:Device//Trigger", nullptr, Filter::error::invalid_topic, false},
    {"tns1:", nullptr, Filter::error::invalid_topic, false},
    {nullptr, R"(boolean(//tt:SimpleItem[@Name="InputToken" and @Value="1"]))", Filter::error::none, true},
    {nullptr, R"(boolean(//tt:SimpleItem[@Name="InputToken" and @Value="0"]))", Filter::error::none, false},
    {nullptr, R"(boolean(//tt:Source/tt:SimpleItem[@Name="LogicalState"]))", Filter::error::none, false},
    {nullptr, R"(boolean(//tt:Data/tt:SimpleItem[@Name="LogicalState" and @Value='true']))", Filter::error::none, true},
    {nullptr, R"(not(boolean(//tt:SimpleItem[@Value="1"])))", Filter::error::none, false},
    {nullptr, R"(boolean(//tt:SimpleItem[@Value="0"]) or boolean(//tt:SimpleItem[@Value="true"]))", Filter::error::none, true},
    {nullptr, R"(boolean(//tt:SimpleItem[@Value="0"]) or boolean(//tt:SimpleItem[@Value="1"]) and boolean(//tt:SimpleItem[@Value="x"]))", Filter::error::none, false},
    {nullptr, R"(boolean(//tt:SimpleItem[(@Name="X" or @Name="InputToken") and not(@Value="2")]))", Filter::error::none, true},
    {nullptr, R"(boolean(//tt:SimpleItem[@Name="InputToken"])trailing)", Filter::error::invalid_content, false},
    {nullptr, R"(boolean(//tt:SimpleItem[@Name=InputToken]))", Filter::error::invalid_content, false},
    {nullptr, R"(boolean(//tt:ElementItem[@Name="x"]))", Filter::error::invalid_content, false},
    {nullptr, "not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(//tt:SimpleItem[@Name=\"a\"])))))))))))))))))))))))))))))))))", Filter::error::invalid_content, false},
};
// clang-format on

TEST(EventFilterTest, ReadsAndMatchesTheTable) {
  // The filter is built anew for each row, so no expression carries over from the row before.
  for (const Case &c : cases) {
    // A null expression is replaced by "" here because a std::string must not be built from a null
    // pointer.
    SCOPED_TRACE(std::string(c.topic != nullptr ? c.topic : "") + " / " + (c.content != nullptr ? c.content : ""));
    Filter f;
    // Starting from none lets the row without either expression go straight on to matching, where
    // an empty filter is expected to accept the event.
    Filter::error e = Filter::error::none;
    if (c.topic != nullptr)
      e = f.add_topic(event::concrete_set_dialect, c.topic);
    // Content is added only after the topic was accepted, so e keeps the first error.
    if (e == Filter::error::none && c.content != nullptr)
      e = f.add_content(event::item_filter_dialect, c.content);
    EXPECT_EQ(e, c.error);
    // Only a filter whose expressions were read is matched. Topics compare by whole segments:
    // tns1:Device//. takes in Device/Trigger/DigitalInput, tns1:Dev//. does not, and
    // tns1:Device/Trigger without the //. does not reach the topic below it.
    if (e == Filter::error::none) {
      EXPECT_EQ(f.matches(input), c.matches);
    }
  }
}

TEST(EventFilterTest, RefusesUnknownDialects) {
  Filter f;
  EXPECT_EQ(f.add_topic("urn:other", "tns1:Device"), Filter::error::topic_dialect_unknown);
  EXPECT_EQ(f.add_content("urn:other", "boolean(//tt:SimpleItem)"), Filter::error::content_dialect_unknown);
  // A null dialect is expected to be refused like an unknown one, not to stand for some default.
  EXPECT_EQ(f.add_content(nullptr, "boolean(//tt:SimpleItem)"), Filter::error::content_dialect_unknown);
}

} // namespace
