// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/filter.h"

#include <cstring>

#include <glib.h>

namespace kivd::event {

// A node of a content expression: an and, or or not of its children, or a
// test of the simple items (name and value, either may be absent).
struct content_node {
  enum class kind { all, any, negate, item, name_is, value_is } what;
  std::vector<std::unique_ptr<content_node>> children;
  std::string text; // name_is, value_is
  int part = 0;     // item: 0 any simple item, 1 a source item, 2 a data item

  bool eval(const event_view &e, const std::pair<std::string, std::string> *item) const {
    switch (what) {
    case kind::all:
      for (const auto &c : children)
        if (!c->eval(e, item))
          return false;
      return true;
    case kind::any:
      for (const auto &c : children)
        if (c->eval(e, item))
          return true;
      return false;
    case kind::negate: return !children[0]->eval(e, item);
    case kind::name_is: return item != nullptr && item->first == text;
    case kind::value_is: return item != nullptr && item->second == text;
    case kind::item:
      for (int p = 1; p <= 2; p++) {
        if (part != 0 && part != p)
          continue;
        for (const auto &i : p == 1 ? e.source : e.data)
          if (children[0]->eval(e, &i))
            return true;
      }
      return false;
    }
    return false;
  }
};

namespace {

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
  explicit Reader(std::string_view s) : s_(s) {}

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
  bool eat(std::string_view word) {
    skip();
    if (s_.substr(pos_, word.size()) != word)
      return false;
    // A word ends where a name would not go on.
    size_t end = pos_ + word.size();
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
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  bool string(std::string &out) {
    skip();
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
    if (++depth_ > 32)
      return nullptr;
    node_ptr any = make(content_node::kind::any);
    do {
      node_ptr all = make(content_node::kind::all);
      do {
        node_ptr u = unary(pred);
        if (u == nullptr)
          return nullptr;
        all->children.push_back(std::move(u));
      } while (eat("and"));
      any->children.push_back(std::move(all));
    } while (eat("or"));
    depth_--;
    return any;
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
    if (step == "Source" || step == "Data") {
      n->part = step == "Source" ? 1 : 2;
      if (!eat("/"))
        return nullptr;
      step = local_name();
    }
    if (step != "SimpleItem" || !eat("["))
      return nullptr;
    node_ptr p = expr(true);
    if (p == nullptr || !eat("]"))
      return nullptr;
    n->children.push_back(std::move(p));
    return n;
  }
};

} // namespace

Filter::Filter() = default;
Filter::~Filter() = default;
Filter::Filter(Filter &&) noexcept = default;
Filter &Filter::operator=(Filter &&) noexcept = default;

Filter::error Filter::add_topic(const char *dialect, std::string_view expression) {
  // The concrete set includes the simple and concrete dialects' expressions.
  if (dialect != nullptr && strcmp(dialect, concrete_set_dialect) != 0 && strcmp(dialect, simple_dialect) != 0 &&
      strcmp(dialect, concrete_dialect) != 0)
    return error::topic_dialect_unknown;
  std::vector<topic> alternatives;
  g_auto(GStrv) parts = g_strsplit(std::string(expression).c_str(), "|", -1);
  for (char **p = parts; *p != nullptr; p++) {
    std::string_view t = g_strstrip(*p);
    topic one;
    if (t.size() >= 3 && t.substr(t.size() - 3) == "//.") {
      one.subtree = true;
      t.remove_suffix(3);
    }
    // A path of the topic namespace: a prefix, then names joined by "/".
    size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == t.size())
      return error::invalid_topic;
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
  if (dialect == nullptr || strcmp(dialect, item_filter_dialect) != 0)
    return error::content_dialect_unknown;
  node_ptr n = Reader(expression).whole();
  if (n == nullptr)
    return error::invalid_content;
  contents_.push_back(std::move(n));
  return error::none;
}

bool Filter::matches(const event_view &e) const {
  auto topic_matches = [&](const std::vector<topic> &alternatives) {
    for (const topic &t : alternatives) {
      if (e.topic == t.path)
        return true;
      if (t.subtree && e.topic.size() > t.path.size() && e.topic.substr(0, t.path.size()) == t.path &&
          e.topic[t.path.size()] == '/')
        return true;
    }
    return false;
  };
  bool any_topic = topics_.empty();
  for (const auto &alternatives : topics_)
    any_topic = any_topic || topic_matches(alternatives);
  if (!any_topic)
    return false;
  for (const auto &c : contents_)
    if (!c->eval(e, nullptr))
      return false;
  return true;
}

} // namespace kivd::event
