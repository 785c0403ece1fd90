// SPDX-License-Identifier: LGPL-2.1-or-later
// Faults as a client receives them: sent by gSOAP in a SOAP 1.2 envelope,
// parsed back as XML with the namespace prefixes resolved.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fault_fixture.h"
#include "sent_fault.h"

namespace {

// Checks a fault as a client would read it: a WireCase builds the fault on a fresh context, the
// envelope is captured as a string, and that string is parsed back and compared with the case.
// Parser turns GMarkup's callbacks into a tree of Element nodes and resolves prefixes on the way,
// because GMarkup does not handle namespaces. Names are compared as URI and local part, so another
// prefix changes nothing but another namespace fails. The test walks from Envelope through Body to
// Fault, then checks codes, reason and detail.
constexpr const char *env_ns = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *ter_ns = "http://www.onvif.org/ver10/error";
constexpr const char *xml_ns = "http://www.w3.org/XML/1998/namespace";

// An expanded name: namespace URI and local part.
using Name = std::pair<std::string, std::string>;

// A parent owns its children through unique_ptr, so a node keeps its address when the vector grows
// and the raw parent pointer stays valid while the tree lives.
struct Element {
  Name name;
  std::map<Name, std::string> attributes;
  // Kept after parsing because a QName in text content, such as a fault code, can only be resolved
  // with the declarations in force at that element.
  std::map<std::string, std::string> scope; // prefix -> URI in scope here
  std::string text;
  std::vector<std::unique_ptr<Element>> children;
  Element *parent = nullptr;

  std::vector<const Element *> all(const Name &n) const {
    std::vector<const Element *> found;
    for (const auto &c : children)
      if (c->name == n)
        found.push_back(c.get());
    return found;
  }
  // Null means none or more than one, so a duplicated element fails a caller's null check just as
  // a missing one does.
  const Element *child(const Name &n) const {
    auto found = all(n);
    return found.size() == 1 ? found[0] : nullptr;
  }
  // A QName in this element's content, expanded.
  Name qname_value() const {
    // With ter bound to ter_ns, "ter:NoProfile" gives {ter_ns, "NoProfile"}. Whitespace is not
    // trimmed, so padding around the value would show up as a mismatch.
    size_t colon = text.find(':');
    std::string prefix = colon == std::string::npos ? "" : text.substr(0, colon);
    auto ns = scope.find(prefix);
    // An undeclared prefix yields a marker such as "(unbound ter)" instead of a URI, which matches
    // no expected name and shows the cause in the failure message.
    return {ns != scope.end() ? ns->second : "(unbound " + prefix + ")",
            colon == std::string::npos ? text : text.substr(colon + 1)};
  }
};

// Resolves element and attribute names. The flag matters for names without a prefix: an element
// takes the default namespace, an attribute belongs to none.
Name expand(const std::map<std::string, std::string> &scope, const std::string &qname, bool attribute) {
  size_t colon = qname.find(':');
  if (colon == std::string::npos) {
    auto d = scope.find("");
    return {attribute || d == scope.end() ? "" : d->second, qname};
  }
  std::string prefix = qname.substr(0, colon);
  // The xml prefix is bound by the XML standard itself and needs no declaration, so xml:lang must
  // resolve without a scope entry.
  if (prefix == "xml")
    return {xml_ns, qname.substr(colon + 1)};
  auto ns = scope.find(prefix);
  return {ns != scope.end() ? ns->second : "(unbound " + prefix + ")", qname.substr(colon + 1)};
}

// State shared by the callbacks: current is the innermost open element, null before the root opens
// and again after it closes.
struct Parser {
  std::unique_ptr<Element> root;
  Element *current = nullptr;

  static void start(GMarkupParseContext *, const gchar *name, const gchar **keys, const gchar **values, gpointer self,
                    GError **) {
    auto *p = static_cast<Parser *>(self);
    auto e = std::make_unique<Element>();
    e->parent = p->current;
    // The scope is copied, so declarations made on this element reach its descendants but not its
    // siblings or its parent.
    if (p->current != nullptr)
      e->scope = p->current->scope;
    // Declarations are gathered in a pass of their own, since an attribute may use a prefix that
    // is declared later in the same tag.
    for (int i = 0; keys[i] != nullptr; ++i) {
      std::string key = keys[i];
      if (key == "xmlns")
        e->scope[""] = values[i];
      else if (key.rfind("xmlns:", 0) == 0)
        e->scope[key.substr(6)] = values[i];
    }
    for (int i = 0; keys[i] != nullptr; ++i) {
      std::string key = keys[i];
      if (key != "xmlns" && key.rfind("xmlns:", 0) != 0)
        e->attributes[expand(e->scope, key, true)] = values[i];
    }
    e->name = expand(e->scope, name, false);
    // Taken before the move below, which leaves e empty.
    Element *raw = e.get();
    if (p->current != nullptr)
      p->current->children.push_back(std::move(e));
    else
      p->root = std::move(e);
    p->current = raw;
  }
  static void end(GMarkupParseContext *, const gchar *, gpointer self, GError **) {
    auto *p = static_cast<Parser *>(self);
    // GMarkup rejects an end tag that does not match the open element, so current is set whenever
    // this runs.
    p->current = p->current->parent;
  }
  static void text(GMarkupParseContext *, const gchar *t, gsize len, gpointer self, GError **) {
    auto *p = static_cast<Parser *>(self);
    // The piece is not nul-terminated, hence the length. Appending joins the text when it arrives
    // in several calls.
    if (p->current != nullptr)
      p->current->text.append(t, len);
  }
};

std::unique_ptr<Element> parse_xml(const std::string &xml) {
  static const GMarkupParser callbacks = {Parser::start, Parser::end, Parser::text, nullptr, nullptr};
  Parser parser;
  GMarkupParseContext *ctx = g_markup_parse_context_new(&callbacks, G_MARKUP_PREFIX_ERROR_POSITION, &parser, nullptr);
  GError *error = nullptr;
  // The second call detects input that stops too early, such as an unclosed element. It is skipped
  // if the first fails, so error is set at most once.
  bool ok = g_markup_parse_context_parse(ctx, xml.data(), static_cast<gssize>(xml.size()), &error) &&
            g_markup_parse_context_end_parse(ctx, &error);
  g_markup_parse_context_free(ctx);
  if (!ok) {
    ADD_FAILURE() << "not well-formed: " << error->message;
    g_error_free(error);
    return nullptr;
  }
  // The root is a member of parser, not a local variable, so it would not be moved without
  // std::move.
  return std::move(parser.root);
}

Name env(const char *local) { return {env_ns, local}; }
Name ter(const char *local) { return {ter_ns, local}; }

struct WireCase {
  const char *what;
  void (*build)(struct soap *);
  std::vector<Name> codes; // Code/Value, then each Subcode/Value
  const char *reason;
  // No value means that the Detail element itself must be absent, which is not the same as a
  // Detail with empty text.
  std::optional<std::string> detail_text;
};

const WireCase wire_cases[] = {
    {"sender service fault",
     [](struct soap *s) { soap_fault_ptz_service(s, ONVIF_FAULT_PTZ_NO_PROFILE, nullptr); },
     {env("Sender"), ter("InvalidArgVal"), ter("NoProfile")},
     "Profile token does not exist",
     "The requested profile token  ProfileToken does not exist."},
    {"receiver service fault",
     [](struct soap *s) { soap_fault_device_management(s, ONVIF_FAULT_DM_NO_SUCH_SERVICE, "tev"); },
     {env("Receiver"), ter("ActionNotSupported"), ter("NoSuchService")},
     "The service is not supported",
     "tev"},
    {"generic fault",
     [](struct soap *s) { soap_fault_generic(s, ONVIF_FAULT_GENERIC_ACTION, nullptr); },
     {env("Receiver"), ter("Action")},
     "Action failed",
     "The requested SOAP action failed"},
    {"generic internal error",
     [](struct soap *s) { soap_fault_generic(s, ONVIF_FAULT_GENERIC_INTERNAL_ERROR, nullptr); },
     {env("Receiver"), ter("CriticalError"), ter("InternalError")},
     "Internal error occured",
     "The device has encountered an internal error, check the system log."},
    {"mustUnderstand from gSOAP",
     [](struct soap *s) {
       // Error and tag are set by hand, as if gSOAP had failed while parsing; the translation
       // below takes the element name in the detail from tag.
       s->error = SOAP_MUSTUNDERSTAND;
       g_strlcpy(s->tag, "wsse:Security", sizeof s->tag);
       soap_fault_gsoap_to_onvif(s);
     },
     {env("MustUnderstand")},
     "mustUnderstand header entry not understood",
     "The data in element 'wsse:Security' must be understood but cannotbe handled"},
    {"version mismatch without detail",
     [](struct soap *s) {
       soap_fault_generic(s, ONVIF_FAULT_GENERIC_VERSION_MISMATCH, "");
       s->error = SOAP_VERSIONMISMATCH;
     },
     {env("VersionMismatch")},
     "SOAP version mismatch",
     std::nullopt},
    {"translation on a SOAP 1_1 context",
     [](struct soap *s) {
       // The context is switched to SOAP 1.1 before the translation, yet the expected names are
       // still in the SOAP 1.2 namespace.
       soap_set_version(s, 1);
       s->error = SOAP_NO_TAG;
       soap_fault_gsoap_to_onvif(s);
     },
     {env("Sender"), ter("Tag")},
     "No tag",
     "XML element tag was missing"},
    {"detail that tries to inject an element",
     [](struct soap *s) {
       // Sent unescaped, this string would close the Text early and leave Detail with three
       // children: Text, tt:Injected and Text. The test demands one child whose text is the whole
       // string.
       soap_fault_media_service(s, ONVIF_FAULT_MEDIA_NO_PROFILE, "</SOAP-ENV:Text><tt:Injected/><SOAP-ENV:Text>");
     },
     {env("Sender"), ter("InvalidArgVal"), ter("NoProfile")},
     "Profile token does not exist",
     "</SOAP-ENV:Text><tt:Injected/><SOAP-ENV:Text>"},
    {"tag that tries to inject an element",
     [](struct soap *s) {
       s->error = SOAP_TAG_MISMATCH;
       // The trailing ampersand has to be escaped as well, as a bare one would make the envelope
       // ill-formed.
       g_strlcpy(s->tag, "x</SOAP-ENV:Text><Injected/>&", sizeof s->tag);
       soap_fault_gsoap_to_onvif(s);
     },
     {env("Sender"), ter("TagMismatch")},
     "Tag mismatch",
     "Validation constraint violation: tag name or namespace mismatch in element x</SOAP-ENV:Text><Injected/>&"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WireCase. It prints the case by its description.
void PrintTo(const WireCase &c, std::ostream *os) { *os << c.what; }

class WireTest : public testing::TestWithParam<WireCase> {};

TEST_P(WireTest, ClientReadsTheFault) {
  const WireCase &c = GetParam();
  Context ctx;
  ASSERT_NE(ctx.get(), nullptr);
  c.build(ctx.get());
  std::string xml = kivtest::sent_fault(ctx.get());
  SCOPED_TRACE(xml);
  std::unique_ptr<Element> envelope = parse_xml(xml);
  ASSERT_NE(envelope, nullptr);
  ASSERT_EQ(envelope->name, env("Envelope"));
  const Element *body = envelope->child(env("Body"));
  ASSERT_NE(body, nullptr);
  const Element *fault = body->child(env("Fault"));
  ASSERT_NE(fault, nullptr);

  // Code/Value, Code/Subcode/Value, Code/Subcode/Subcode/Value, ...
  std::vector<Name> codes;
  const Element *level = fault->child(env("Code"));
  ASSERT_NE(level, nullptr);
  // Each round goes one Subcode deeper: the "sender service fault" case collects Sender,
  // InvalidArgVal and NoProfile, then finds no further Subcode and stops.
  while (level != nullptr) {
    const Element *value = level->child(env("Value"));
    ASSERT_NE(value, nullptr);
    codes.push_back(value->qname_value());
    level = level->child(env("Subcode"));
  }
  EXPECT_EQ(codes, c.codes);

  const Element *reason = fault->child(env("Reason"));
  ASSERT_NE(reason, nullptr);
  const Element *reason_text = reason->child(env("Text"));
  ASSERT_NE(reason_text, nullptr);
  EXPECT_EQ(reason_text->text, c.reason);
  auto lang = reason_text->attributes.find({xml_ns, "lang"});
  ASSERT_NE(lang, reason_text->attributes.end());
  EXPECT_EQ(lang->second, "en");

  // Uses all() because child() would report two Detail elements as null, the same as none.
  std::vector<const Element *> details = fault->all(env("Detail"));
  if (!c.detail_text) {
    EXPECT_TRUE(details.empty());
    return;
  }
  ASSERT_EQ(details.size(), 1u);
  // Exactly one Text element holding the text, and no markup of its own.
  ASSERT_EQ(details[0]->children.size(), 1u);
  const Element *detail_text = details[0]->children[0].get();
  EXPECT_EQ(detail_text->name, env("Text"));
  EXPECT_TRUE(detail_text->children.empty());
  EXPECT_EQ(detail_text->text, *c.detail_text);
}

INSTANTIATE_TEST_SUITE_P(Faults, WireTest, testing::ValuesIn(wire_cases),
                         [](const testing::TestParamInfo<WireCase> &wire_case) {
                           // Test names may hold only ASCII letters, digits and underscores, so
                           // "generic fault" becomes generic_fault. Descriptions must remain
                           // distinct after this replacement.
                           std::string name;
                           for (const char *p = wire_case.param.what; *p != '\0'; ++p)
                             name += g_ascii_isalnum(*p) ? *p : '_';
                           return name;
                         });

} // namespace
