// SPDX-License-Identifier: LGPL-2.1-or-later
// The daemon's cheap checks on a body before parsing, and the reduction of
// echoed text to XML characters.
#include <gtest/gtest.h>

#include <string>

#include "core/xml_budget.h"

using namespace kivd;

namespace {

using V = xml_budget::Verdict;

TEST(XmlBudget, CountsWhatTheParserWouldSee) {
  xml_budget::Limits limits;
  // The limits are small so that a short body can pass one of them. Four elements exceed 3; 2 + 2
  // + 1 attributes exceed 4 although no element has more than its 2. Both attribute limits give
  // the same verdict.
  limits.max_elements = 3;
  limits.max_attributes = 4;
  limits.max_attributes_per_element = 2;
  // The ok rows guard against counting too much: taken as plain text, the row with the comment and
  // CDATA holds five start tags, of which only a counts.
  struct Case {
    const char *name;
    std::string body;
    V verdict;
  } cases[] = {
      {"within", "<a x='1' y=\"2\"><b z='3'/></a>", V::ok},
      {"end tags, comments, CDATA and instructions are no elements",
       "<?xml version='1.0'?><!-- <c d='1' e='2' f='3'/> --><a><![CDATA[<x/><y/><z/>]]></a>", V::ok},
      {"'=' and '>' inside quoted values", "<a x='a=b>c' y=\"=\"/>", V::ok},
      {"too many elements", "<a><b/><c/><d/></a>", V::too_many_elements},
      {"too many attributes on one element", "<a x='1' y='2' z='3'/>", V::too_many_attributes},
      {"too many attributes in all", "<a x='1' y='2'><b x='1' y='2'/><c x='1'/></a>", V::too_many_attributes},
      {"not XML at all", "hello = world", V::ok},
      {"predefined and character references", "<a x='&lt;&#x41;&#65;'>&amp;&quot;&apos;&gt;&#x10FFFF;</a>", V::ok},
      {"references in comments and CDATA are not read", "<a><!-- &; --><![CDATA[&a;]]></a>", V::ok},
      {"empty reference in an attribute", "<a x='&;&;&;'/>", V::bad_reference},
      {"undefined entity in text", "<a>&a;</a>", V::bad_reference},
      {"undefined entity in an ignored header element", "<h><x>&nbsp;</x></h><b/>", V::bad_reference},
      {"ampersand without a reference", "<a>fish & chips</a>", V::bad_reference},
      {"unterminated reference at the end", "<a/>&lt", V::bad_reference},
      {"reference to a character XML does not allow", "<a>&#0;</a>", V::bad_reference},
      {"reference beyond Unicode", "<a x='&#x110000;'/>", V::bad_reference},
      {"decimal reference with a hex digit", "<a>&#1a;</a>", V::bad_reference},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xml_budget::check(c.body, limits), c.verdict);
  }
}

TEST(XmlBudget, EchoedTextKeepsOnlyXmlCharacters) {
  // In these rows each byte that is not part of an allowed character becomes one '?', so the
  // length does not change: the surrogate's three bytes give three. The \x01 literal is split
  // because a hex escape takes all hex digits after it, and the b would join it.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"tds:Name", "tds:Name"},
      {"caf\xc3\xa9 \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xf0\x9f\x93\xb7"},
      {"a\x01"
       "b\x1f"
       "c\td",
       "a?b?c\td"},
      {"lone \xed\xa0\x80 surrogate", "lone ??? surrogate"},
      {"cut \xc3", "cut ?"},
      {"\xff\xfe not UTF-8", "?? not UTF-8"},
      {"\xef\xbf\xbe noncharacter", "??? noncharacter"},
  };
  for (const Case &c : cases) {
    std::string text = c.in;
    // The text is rewritten in place through the pointer, so the row is copied first and c.in can
    // still be printed unchanged on a failure.
    xml_budget::to_xml_chars(text.data());
    EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
  }
}

} // namespace
