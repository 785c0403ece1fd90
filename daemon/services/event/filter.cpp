// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/filter.h"

#include <cstring>
#include <memory>

#include <glib.h>

namespace kivd::event {

namespace {

// A content expression as it is read: a tree of and, or and not of its
// children, and tests of the simple items (name and value, either may be
// absent). It is compiled into the filter's flat steps and dropped.
struct content_node {
  using kind = Filter::op::kind;
  // The same enumeration as the flat steps use, so compile copies it across unchanged.
  kind what;
  // An all or any node from the reader has at least two children, a negation or an item exactly
  // one, and a name or value test none.
  std::vector<std::unique_ptr<content_node>> children;
  std::string text; // name_is, value_is
  uint8_t part = 0; // item: 0 any simple item, 1 a source item, 2 a data item
};
using node_ptr = std::unique_ptr<content_node>;

node_ptr make(content_node::kind k) {
  auto n = std::make_unique<content_node>();
  n->what = k;
  return n;
}

// A recursive-descent reader of the item filter expressions:
//   expr  := or ; or := and ("or" and)* ; and := unary ("and" unary)*
//   unary := "not" "(" expr ")" | "boolean" "(" expr ")" | "(" expr ")" | path
//   path  := "//" [prefix ":"] ["Source/" | "Data/"] [prefix ":"] "SimpleItem" "[" pred "]"
//   pred  := the same and/or/not/parentheses over "@Name=" string and "@Value=" string
class Reader {
public:
  // Only a view is kept, so the expression must outlive the reader. The nodes copy the texts they
  // need.
  explicit Reader(std::string_view s) : s_(s) {}

  // The expression has to be used up entirely: white space may follow it, but any other leftover
  // makes the whole of it invalid.
  node_ptr whole() {
    node_ptr n = expr(false);
    skip();
    return n != nullptr && pos_ == s_.size() ? std::move(n) : nullptr;
  }

private:
  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;

  void skip() {
    while (pos_ < s_.size() && g_ascii_isspace(s_[pos_]))
      pos_++;
  }
  // Takes word if it comes next, after white space. On a mismatch the word stays unread, so
  // callers can try one alternative after another.
  bool eat(std::string_view word) {
    skip();
    if (s_.substr(pos_, word.size()) != word)
      return false;
    // A word ends where a name would not go on.
    size_t end = pos_ + word.size();
    // Applies to words that end in a letter, so that "or" is not taken from the front of "order".
    // Signs such as "(" may be followed by anything.
    if (g_ascii_isalpha(word.back()) && end < s_.size() && (g_ascii_isalnum(s_[end]) || s_[end] == '_'))
      return false;
    pos_ = end;
    return true;
  }
  // A name with an optional prefix: the local name.
  std::string_view local_name() {
    skip();
    size_t start = pos_;
    while (pos_ < s_.size() && (g_ascii_isalnum(s_[pos_]) || strchr("_-.:", s_[pos_]) != nullptr))
      pos_++;
    std::string_view name = s_.substr(start, pos_ - start);
    // The prefix is dropped without being looked up: "tt:SimpleItem" gives "SimpleItem". With no
    // name at this place the result is empty, which the callers' comparisons refuse.
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  bool string(std::string &out) {
    skip();
    // Either quote opens a string and the same one closes it. There are no escapes, so the other
    // kind of quote may stand inside as it is.
    if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\''))
      return false;
    char q = s_[pos_++];
    size_t end = s_.find(q, pos_);
    if (end == std::string_view::npos)
      return false;
    out.assign(s_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return true;
  }

  node_ptr expr(bool pred) {
    // Every parenthesis, not, boolean and predicate comes back through here, so this bounds the
    // nesting at 32 levels and with it the recursion of the reader, compile and eval. The count is
    // not lowered on failure, because a failure ends the whole reading.
    if (++depth_ > 32)
      return nullptr;
    // The outer loop collects "or" terms and the inner one "and" terms, so "and" binds tighter: a
    // or b and c becomes any(a, all(b, c)).
    node_ptr any = make(content_node::kind::any);
    do {
      node_ptr all = make(content_node::kind::all);
      do {
        node_ptr u = unary(pred);
        if (u == nullptr)
          return nullptr;
        all->children.push_back(std::move(u));
      } while (eat("and"));
      any->children.push_back(all->children.size() == 1 ? std::move(all->children[0]) : std::move(all));
    } while (eat("or"));
    depth_--;
    // A single term stands for itself.
    return any->children.size() == 1 ? std::move(any->children[0]) : std::move(any);
  }

  node_ptr unary(bool pred) {
    if (eat("not")) {
      if (!eat("("))
        return nullptr;
      node_ptr n = make(content_node::kind::negate);
      node_ptr inner = expr(pred);
      if (inner == nullptr || !eat(")"))
        return nullptr;
      n->children.push_back(std::move(inner));
      return n;
    }
    // boolean( ) changes nothing about the result, so it leaves no node. It is taken only outside
    // a predicate.
    if (!pred && eat("boolean")) {
      if (!eat("("))
        return nullptr;
      node_ptr inner = expr(pred);
      return inner != nullptr && eat(")") ? std::move(inner) : nullptr;
    }
    if (eat("(")) {
      node_ptr inner = expr(pred);
      return inner != nullptr && eat(")") ? std::move(inner) : nullptr;
    }
    return pred ? attribute() : path();
  }

  node_ptr attribute() {
    if (!eat("@"))
      return nullptr;
    std::string_view name = local_name();
    if (name != "Name" && name != "Value")
      return nullptr;
    node_ptr n = make(name == "Name" ? content_node::kind::name_is : content_node::kind::value_is);
    if (!eat("=") || !string(n->text))
      return nullptr;
    return n;
  }

  node_ptr path() {
    if (!eat("//"))
      return nullptr;
    node_ptr n = make(content_node::kind::item);
    std::string_view step = local_name();
    // The first step may be Source or Data, which narrows the test to that part. Otherwise it must
    // itself be SimpleItem, and part stays 0 for both.
    if (step == "Source" || step == "Data") {
      n->part = step == "Source" ? 1 : 2;
      if (!eat("/"))
        return nullptr;
      step = local_name();
    }
    if (step != "SimpleItem" || !eat("["))
      return nullptr;
    // From here on names and values are tested instead of paths. The predicate becomes the item
    // node's only child, evaluated once for each simple item.
    node_ptr p = expr(true);
    if (p == nullptr || !eat("]"))
      return nullptr;
    n->children.push_back(std::move(p));
    return n;
  }
};

// Appends n's subtree to ops in prefix order, its texts to text; false when
// it does not fit the steps' fields.
bool compile(const content_node &n, std::vector<Filter::op> &ops, std::string &text) {
  // The steps keep sizes, counts and text offsets in 16 bits, so whatever would not fit is refused
  // before it is narrowed. A false return can leave steps and text already appended, which the
  // caller has to cut off.
  constexpr size_t limit = UINT16_MAX;
  size_t at = ops.size();
  if (at >= limit || n.children.size() > limit || text.size() + n.text.size() > limit)
    return false;
  Filter::op o{};
  o.what = n.what;
  o.part = n.part;
  o.children = static_cast<uint16_t>(n.children.size());
  o.text = static_cast<uint16_t>(text.size());
  o.length = static_cast<uint16_t>(n.text.size());
  text += n.text;
  ops.push_back(o);
  for (const node_ptr &c : n.children)
    if (!compile(*c, ops, text))
      return false;
  if (ops.size() - at > limit)
    return false;
  // The size, counting the step itself, is known only after the children are in. It is set through
  // the index because the vector may have moved. For //SimpleItem[@Name="A" and @Value="1"] the
  // steps are item (size 4), all (3), name_is (1) and value_is (1), with the shared text "A1".
  ops[at].size = static_cast<uint16_t>(ops.size() - at);
  return true;
}

} // namespace

Filter::Filter() = default;
Filter::~Filter() = default;
Filter::Filter(Filter &&) noexcept = default;
Filter &Filter::operator=(Filter &&) noexcept = default;

bool Filter::topic_dialect_known(const char *dialect) {
  // The concrete set includes the simple and concrete dialects' expressions.
  return dialect == nullptr || strcmp(dialect, concrete_set_dialect) == 0 || strcmp(dialect, simple_dialect) == 0 ||
         strcmp(dialect, concrete_dialect) == 0;
}

Filter::error Filter::add_topic(const char *dialect, std::string_view expression) {
  if (!topic_dialect_known(dialect))
    return error::topic_dialect_unknown;
  // The alternatives are gathered aside and added only when each one is valid, so a refused
  // expression leaves the filter unchanged.
  std::vector<topic> alternatives;
  g_auto(GStrv) parts = g_strsplit(std::string(expression).c_str(), "|", -1);
  for (char **p = parts; *p != nullptr; p++) {
    // The text is trimmed in place and t points into the split parts, so the path is copied out
    // before they are freed.
    std::string_view t = g_strstrip(*p);
    topic one;
    // A trailing "//." asks for the topic and all below it: "tns1:Device//." is kept as the path
    // "tns1:Device" with subtree set.
    if (t.size() >= 3 && t.substr(t.size() - 3) == "//.") {
      one.subtree = true;
      t.remove_suffix(3);
    }
    // A path of the topic namespace: a prefix, then names joined by "/".
    size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == t.size())
      return error::invalid_topic;
    // A second colon is refused as well, so only the first name can carry a prefix.
    for (char c : t.substr(colon + 1))
      if (!g_ascii_isalnum(c) && strchr("_-./", c) == nullptr)
        return error::invalid_topic;
    if (t.find("//") != std::string_view::npos || t.back() == '/')
      return error::invalid_topic;
    one.path.assign(t);
    alternatives.push_back(std::move(one));
  }
  if (alternatives.empty())
    return error::invalid_topic;
  topics_.push_back(std::move(alternatives));
  return error::none;
}

Filter::error Filter::add_content(const char *dialect, std::string_view expression) {
  // Unlike a topic expression, a content expression must name its dialect: none given is an error.
  if (dialect == nullptr || strcmp(dialect, item_filter_dialect) != 0)
    return error::content_dialect_unknown;
  node_ptr n = Reader(expression).whole();
  // compile appends as it goes, so the old lengths are remembered to take back what a refused
  // expression added.
  size_t ops = ops_.size();
  size_t text = text_.size();
  if (n == nullptr || ops >= UINT16_MAX || !compile(*n, ops_, text_)) {
    ops_.resize(ops);
    text_.resize(text);
    return error::invalid_content;
  }
  // All content expressions share one step list, and a root is where one of them starts: after a
  // first expression of 4 steps the second has root 4.
  roots_.push_back(static_cast<uint16_t>(ops));
  ops_.shrink_to_fit();
  text_.shrink_to_fit();
  return error::none;
}

// Evaluates the step at index at, whose first child is the next step. item is the simple item
// under test, or null outside a predicate.
bool Filter::eval(size_t at, const event_view &e, const std::pair<std::string, std::string> *item) const {
  const op &o = ops_[at];
  auto text = [&] { return std::string_view(text_).substr(o.text, o.length); };
  switch (o.what) {
  case op::kind::all:
  case op::kind::any: {
    bool all = o.what == op::kind::all;
    // Adding a child's size jumps over its whole subtree to the next child. The first child that
    // differs from all settles the result: a false one ends an "and", a true one ends an "or". If
    // none does, the result is all itself.
    size_t c = at + 1;
    for (unsigned i = 0; i < o.children; i++, c += ops_[c].size)
      if (eval(c, e, item) != all)
        return !all;
    return all;
  }
  case op::kind::negate: return !eval(at + 1, e, item);
  case op::kind::name_is: return item != nullptr && item->first == text();
  case op::kind::value_is: return item != nullptr && item->second == text();
  case op::kind::item:
    // Part 1 is the source and part 2 the data; 0 looks in both. One single item has to meet the
    // whole predicate, so a name and a value joined by "and" cannot be met by two different items.
    // With no items the test is false, and its negation true.
    for (int p = 1; p <= 2; p++) {
      if (o.part != 0 && o.part != p)
        continue;
      for (const auto &i : p == 1 ? e.source : e.data)
        if (eval(at + 1, e, &i))
          return true;
    }
    return false;
  }
  return false;
}

// Separate topic expressions are alternatives too: one match in any of them is enough, and a
// filter without topics takes every path. Prefixes are compared as text.
bool Filter::matches_topic(std::string_view path) const {
  auto topic_matches = [&](const std::vector<topic> &alternatives) {
    for (const topic &t : alternatives) {
      if (path == t.path)
        return true;
      // The character after the prefix must be a slash, so the subtree of "tns1:Device" takes in
      // "tns1:Device/Trigger" but not "tns1:DeviceX".
      if (t.subtree && path.size() > t.path.size() && path.substr(0, t.path.size()) == t.path &&
          path[t.path.size()] == '/')
        return true;
    }
    return false;
  };
  bool any_topic = topics_.empty();
  for (const auto &alternatives : topics_)
    any_topic = any_topic || topic_matches(alternatives);
  return any_topic;
}

// The topic is tested first. After that every content expression must hold, whereas one matching
// topic expression is enough; a filter with neither matches every event.
bool Filter::matches(const event_view &e) const {
  if (!matches_topic(e.topic))
    return false;
  for (uint16_t root : roots_)
    if (!eval(root, e, nullptr))
      return false;
  return true;
}

} // namespace kivd::event
