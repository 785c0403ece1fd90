/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Cheap checks on a request body before the XML parser sees it, and the
// reduction of echoed text to what an XML 1.0 document can carry.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/config_keys.h"

namespace kivd::xml_budget {

struct Limits {
  size_t max_elements = config_keys::value<size_t>("max_elements");     // start tags in the whole body
  size_t max_attributes = config_keys::value<size_t>("max_attributes"); // attributes in the whole body
  size_t max_attributes_per_element = config_keys::value<size_t>("max_attributes_per_element");
};

enum class Verdict { ok, too_many_elements, too_many_attributes, bad_reference };

// One linear pass over the body counting start tags and attributes (the
// parser's own attribute handling grows with the square of their number)
// and checking every entity and character reference in text and attribute
// values: a body declares no entities, so only the five predefined ones and
// references to XML characters are sound, and the parser's handling of any
// other costs a hundred times a normal request. Other markup it cannot make
// sense of is left for the parser to refuse.
Verdict check(std::string_view body, const Limits &limits);

// Rewrites the NUL-terminated UTF-8 text in place: every byte sequence that
// is not valid UTF-8 or not a character XML 1.0 allows becomes '?'. The
// text never grows.
void to_xml_chars(char *text);

} // namespace kivd::xml_budget
