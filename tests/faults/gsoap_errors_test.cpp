// SPDX-License-Identifier: LGPL-2.1-or-later
// gSOAP's own error codes turned into generic ONVIF faults, and a fault read
// back as strings.
#include <climits>
#include <cstring>
#include <string>

#include "fault_fixture.h"

using kivtest::expect_no_logs;

namespace {

// Each test gets its own Context as the fixture's member, so a fault or error code set in one test
// can't leak into the next. SetUp stops the test with a fatal failure when there is no gSOAP
// context, which lets the bodies dereference soap() without checking it.
class GsoapErrorTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_NE(ctx.get(), nullptr); }
  // Const, yet it returns a mutable pointer: tests write error, version and fault fields through
  // it. The Context keeps ownership.
  struct soap *soap() const {
    return ctx.get();
  }
  Context ctx;
};

// What gSOAP leaves behind when it gives up parsing, in a SOAP 1.1 context.
void fail_parsing(struct soap *s, int error, const std::string &tag, const std::string &id) {
  // Starting from 1 gives the later checks for version 2 something to prove, since the value can
  // then only have come from the conversion.
  s->version = 1;
  s->error = error;
  // The tag and id are arrays inside the soap struct, so they are copied in rather than pointed
  // at. g_strlcpy cuts a name that is too long for the array and still terminates it.
  g_strlcpy(s->tag, tag.c_str(), sizeof s->tag);
  g_strlcpy(s->id, id.c_str(), sizeof s->id);
}

// Builds the expected view of a fault that is present. Codes run from the outermost inwards, and
// the detail is passed through text_element, so callers must give it already escaped, as in
// "&lt;i/&gt;".
FaultView fault_of(std::vector<std::string> codes, const char *reason, const std::string &detail) {
  return {true, std::move(codes), reason, text_element(detail)};
}

const std::string vcv = "Validation constraint violation: ";

TEST_F(GsoapErrorTest, EveryErrorHasItsGenericFault) {
  // Shared by the rows whose error has no mapping of its own; neither the tag nor the id shows up
  // in its detail.
  const FaultView action =
      fault_of({"SOAP-ENV:Receiver", "ter:Action"}, "Action failed", "The requested SOAP action failed");
  const FaultView out_of_memory = fault_of({"SOAP-ENV:Receiver", "ter:OutofMemory"}, "Out of Memory",
                                           "The device does not have sufficient memory to complete the action");
  // Rows vary the tag and id as well as the error, because both can end up in the detail. An empty
  // tag drops the " in element ..." part, and an id is appended with no space: SOAP_DUPLICATE_ID
  // with "Foo" and "x1" gives "multiple definitions of idx1 in element Foo".
  const struct {
    int error;
    const char *tag;
    const char *id;
    FaultView expected;
  } cases[] = {
      {SOAP_TAG_MISMATCH, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:TagMismatch"}, "Tag mismatch",
                vcv + "tag name or namespace mismatch in element Foo")},
      {SOAP_TAG_MISMATCH, "", "x1",
       fault_of({"SOAP-ENV:Sender", "ter:TagMismatch"}, "Tag mismatch", vcv + "tag name or namespace mismatch")},
      {SOAP_TYPE, "tt:Width", "",
       fault_of({"SOAP-ENV:Sender", "ter:InvalidArgVal"}, "Argument value invalid",
                vcv + "data type mismatch in element tt:Width")},
      {SOAP_SYNTAX_ERROR, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:WellFormed"}, "Well-formed error", "XML well-formed violation occurred")},
      {SOAP_NO_TAG, "Foo", "", fault_of({"SOAP-ENV:Sender", "ter:Tag"}, "No tag", "XML element tag was missing")},
      {SOAP_IOB, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:InvalidArgVal"}, "Argument value invalid", "Argument value invalid")},
      {SOAP_MUSTUNDERSTAND, "Security", "",
       fault_of({"env:MustUnderstand"}, "mustUnderstand header entry not understood",
                "The data in element 'Security' must be understood but cannotbe handled")},
      {SOAP_MUSTUNDERSTAND, "", "",
       fault_of({"env:MustUnderstand"}, "mustUnderstand header entry not understood",
                "The data in element '' must be understood but cannotbe handled")},
      {SOAP_NAMESPACE, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:Namespace"}, "Namespace Error", vcv + "namespace error in element Foo")},
      {SOAP_EOM, "Foo", "", out_of_memory},
      {SOAP_MOE, "Foo", "", out_of_memory},
      {SOAP_NULL, "Foo", "x1",
       fault_of({"SOAP-ENV:Receiver", "ter:Action"}, "Action failed", vcv + "nil not allowed in element Foo")},
      {SOAP_DUPLICATE_ID, "Foo", "x1",
       fault_of({"SOAP-ENV:Receiver", "ter:Action"}, "Action failed",
                vcv + "multiple definitions of idx1 in element Foo")},
      {SOAP_MISSING_ID, "", "x1",
       fault_of({"SOAP-ENV:Receiver", "ter:Action"}, "Action failed", vcv + "missing id for refx1")},
      {SOAP_HREF, "Foo", "",
       fault_of({"SOAP-ENV:Receiver", "ter:Action"}, "Action failed",
                vcv + "incompatible object type ref/id pair in element Foo")},
      {SOAP_VERSIONMISMATCH, "Foo", "",
       fault_of({"env:VersionMismatch"}, "SOAP version mismatch", "Invalid SOAP message or SOAP version mismatch")},
      {SOAP_DATAENCODINGUNKNOWN, "Foo", "",
       fault_of({"env:DataEncodingUnknown"}, "SOAP encoding not supported", "SOAP encoding not supported")},
      {SOAP_REQUIRED, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:MissingAttr"}, "Required attribute not present",
                vcv + "missing required attribute in element Foo")},
      {SOAP_PROHIBITED, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:ProhibAttr"}, "Prohibited attribute",
                vcv + "prohibited attribute present in element Foo")},
      {SOAP_OCCURS, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:InvalidArgs"}, "Invalid argument", vcv + "occurrence violation in element Foo")},
      {SOAP_LENGTH, "Foo", "",
       fault_of({"SOAP-ENV:Sender", "ter:InvalidArgVal"}, "Argument value invalid",
                vcv + "content range or length violation in element Foo")},
      // Everything else, no error and end of file included.
      {SOAP_OK, "Foo", "x1", action},
      {SOAP_EOF, "Foo", "x1", action},
      {1, "Foo", "x1", action},
      {2, "", "", action},
      {10, "Foo", "", action},
      {11, "Foo", "", action},
      {22, "Foo", "", action},
      {27, "Foo", "x1", action},
      {40, "Foo", "", action},
      {SOAP_PATTERN, "Foo", "", action},
      {1000, "Foo", "", action},
      {INT_MIN, "Foo", "", action},
      // Names that gSOAP read from the request are text, never markup.
      {SOAP_TAG_MISMATCH, "x</SOAP-ENV:Text><Injected/>", "",
       fault_of({"SOAP-ENV:Sender", "ter:TagMismatch"}, "Tag mismatch",
                vcv + "tag name or namespace mismatch in element x&lt;/SOAP-ENV:Text&gt;&lt;Injected/&gt;")},
      {SOAP_MISSING_ID, "", "&<i/>",
       fault_of({"SOAP-ENV:Receiver", "ter:Action"}, "Action failed", vcv + "missing id for ref&amp;&lt;i/&gt;")},
      {SOAP_MUSTUNDERSTAND, "<i/>", "",
       fault_of({"env:MustUnderstand"}, "mustUnderstand header entry not understood",
                "The data in element '&lt;i/&gt;' must be understood but cannotbe handled")},
  };
  for (const auto &c : cases) {
    // The EXPECT checks below don't stop the loop, so the trace is what tells which row failed.
    SCOPED_TRACE("error " + std::to_string(c.error) + " tag \"" + c.tag + "\" id \"" + c.id + "\"");
    // A fresh context per row is needed: once a row has left SOAP_FAULT behind, a conversion on
    // the same context would have a fault in place to keep.
    Context one;
    struct soap *s = one.get();
    fail_parsing(s, c.error, c.tag, c.id);
    soap_fault_gsoap_to_onvif(s);
    EXPECT_EQ(read_fault(s), c.expected);
    EXPECT_EQ(s->version, 2);
    // The envelope-code faults are built without gSOAP's fault call.
    bool envelope =
        c.error == SOAP_MUSTUNDERSTAND || c.error == SOAP_VERSIONMISMATCH || c.error == SOAP_DATAENCODINGUNKNOWN;
    // Those three errors keep their own code in the context, while the other rows end as
    // SOAP_FAULT. A caller therefore can't test for SOAP_FAULT alone to learn whether a fault was
    // built.
    EXPECT_EQ(s->error, envelope ? c.error : SOAP_FAULT);
  }
  expect_no_logs();
}

// Covers the early way out of the conversion: when the error is already SOAP_FAULT, neither the
// fault nor the version may change. Without it, a specific service fault would be replaced by a
// generic one.
TEST_F(GsoapErrorTest, AFaultInPlaceIsKept) {
  soap_fault_ptz_service(soap(), ONVIF_FAULT_PTZ_NO_PROFILE, "kept");
  struct SOAP_ENV__Fault *before = soap()->fault;
  FaultView view = read_fault(soap());
  // Set back after the fault is built, so that a conversion which went on to set version 2 would
  // be noticed.
  soap()->version = 1;
  ASSERT_EQ(soap()->error, SOAP_FAULT);
  soap_fault_gsoap_to_onvif(soap());
  // Comparing the pointer shows that no new fault was put in place; comparing the view afterwards
  // shows that the old one wasn't edited.
  EXPECT_EQ(soap()->fault, before);
  EXPECT_EQ(read_fault(soap()), view);
  EXPECT_EQ(soap()->version, 1);
  EXPECT_EQ(soap()->error, SOAP_FAULT);

  // The same error code with no fault structure behind it. The result is still no fault, so the
  // error code alone makes the conversion step aside, not the fault pointer.
  Context bare;
  bare.get()->version = 1;
  bare.get()->error = SOAP_FAULT;
  soap_fault_gsoap_to_onvif(bare.get());
  EXPECT_EQ(bare.get()->fault, nullptr);
  EXPECT_EQ(bare.get()->version, 1);
  expect_no_logs();
}

TEST_F(GsoapErrorTest, VersionIsSetWithoutANamespaceTable) {
  // With no table installed, the conversion has to reach version 2 without looking at any
  // namespace entries.
  soap_set_namespaces(soap(), nullptr);
  fail_parsing(soap(), SOAP_NO_TAG, "Foo", "");
  soap_fault_gsoap_to_onvif(soap());
  EXPECT_EQ(soap()->version, 2);
  EXPECT_EQ(read_fault(soap()).codes, (std::vector<std::string>{"SOAP-ENV:Sender", "ter:Tag"}));
}

TEST_F(GsoapErrorTest, EncodingStyleIsLeftAsItWas) {
  // Static because the context stores only the pointer and, as a fixture member, outlives the test
  // body.
  static const char style[] = "urn:custom-encoding";
  soap()->encodingStyle = style;
  fail_parsing(soap(), SOAP_TAG_MISMATCH, "Foo", "");
  soap_fault_gsoap_to_onvif(soap());
  EXPECT_EQ(soap()->version, 2);
  // Both sides are pointers, so this checks that the very same string is still set, not one with
  // equal text.
  EXPECT_EQ(soap()->encodingStyle, style);
}

// The texts are cut to 255 characters, before their markup is escaped.
TEST_F(GsoapErrorTest, LongTextsAreCutTo255Characters) {
  // 250 characters is below the limit, so a name would fit by itself; it is the assembled text
  // that runs over.
  const std::string long_tag(250, 't');
  const std::string long_id(250, 'i');
  const struct {
    int error;
    std::string tag;
    std::string id;
    // The text as it would read uncut. For SOAP_TAG_MISMATCH the fixed part takes 33 + 42 = 75
    // characters, so 180 of the 250 letters survive. For SOAP_HREF it takes 69 before the id, so
    // 186 letters survive and " in element Foo" is lost altogether.
    std::string full;
  } cases[] = {
      {SOAP_TAG_MISMATCH, long_tag, "", vcv + "tag name or namespace mismatch in element " + long_tag},
      {SOAP_DUPLICATE_ID, "", long_id, vcv + "multiple definitions of id" + long_id},
      {SOAP_HREF, "Foo", long_id, vcv + "incompatible object type ref/id pair" + long_id + " in element Foo"},
      {SOAP_MUSTUNDERSTAND, long_tag, "",
       "The data in element '" + long_tag + "' must be understood but cannotbe handled"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    // Guards the table itself: a row of 255 characters or fewer would pass without any cut taking
    // place.
    ASSERT_GT(c.full.size(), 255u);
    Context one;
    fail_parsing(one.get(), c.error, c.tag, c.id);
    soap_fault_gsoap_to_onvif(one.get());
    EXPECT_EQ(read_fault(one.get()).detail, text_element(c.full.substr(0, 255)));
  }
  // A cut text of markup is escaped in full.
  Context marked;
  // The fixed text takes 51 characters, which leaves room for 204 of the 250 "<". Each becomes
  // four characters, so the detail is 51 + 816 = 867 long. Escaping first and cutting second would
  // give a shorter detail and could split an entity.
  fail_parsing(marked.get(), SOAP_MISSING_ID, "", std::string(250, '<'));
  soap_fault_gsoap_to_onvif(marked.get());
  std::string cut = (vcv + "missing id for ref" + std::string(250, '<')).substr(0, 255);
  std::string escaped;
  // Only "<" needs replacing, as the fixed text before it holds no markup characters.
  for (char ch : cut)
    escaped += ch == '<' ? std::string("&lt;") : std::string(1, ch);
  EXPECT_EQ(read_fault(marked.get()).detail, text_element(escaped));
  expect_no_logs();
}

// Needs no fixture, since the context under test is null. Both functions must log a critical
// message and return.
TEST(GsoapErrorPreconditions, NoContext) {
  soap_fault_gsoap_to_onvif(nullptr);
  char *out = nullptr;
  // One variable can serve as all four outputs because none of them may be written.
  xsoap_get_soap_fault_message(nullptr, &out, &out, &out, &out);
  EXPECT_EQ(out, nullptr);
  kivtest::expect_logs({{G_LOG_LEVEL_CRITICAL, "soap_fault_gsoap_to_onvif: assertion 'soap != NULL' failed"},
                        {G_LOG_LEVEL_CRITICAL, "xsoap_get_soap_fault_message: assertion 'soap != NULL' failed"}});
}

// The four parts read back; a part that is absent leaves its out-pointer as
// it was.
struct FaultMessage {
  // An empty optional means that the out-pointer was not written, which is kept apart from a null
  // that was written.
  std::optional<std::string> code, subcode, subsubcode, reason;
  bool operator==(const FaultMessage &) const = default;
};

// Lets the operator below print the four parts, with quotes marking real text, so a failed
// comparison shows which parts were missing.
std::ostream &operator<<(std::ostream &os, const std::optional<std::string> &s) {
  return os << (s ? "\"" + *s + "\"" : "(not written)");
}
std::ostream &operator<<(std::ostream &os, const FaultMessage &m) {
  return os << m.code << " " << m.subcode << " " << m.subsubcode << " " << m.reason;
}

// Detects unwritten outputs by pointing all four at a marker first and checking afterwards which
// pointers have moved.
FaultMessage read_message(struct soap *soap) {
  static char untouched[] = "untouched";
  char *parts[4] = {untouched, untouched, untouched, untouched};
  xsoap_get_soap_fault_message(soap, &parts[0], &parts[1], &parts[2], &parts[3]);
  std::optional<std::string> values[4];
  for (int i = 0; i < 4; ++i) {
    // The address is compared, not the text, so a returned string that happened to read
    // "untouched" would still count as written. It also keeps the static marker away from g_free.
    if (parts[i] != untouched) {
      // A null written by the function becomes the text "(null)", so it can't pass for a part that
      // was left alone.
      values[i] = parts[i] != nullptr ? parts[i] : "(null)";
      // The returned strings belong to the caller. They are copied into the optional before being
      // freed, and g_free accepts null.
      g_free(parts[i]);
    }
  }
  return {values[0], values[1], values[2], values[3]};
}

TEST_F(GsoapErrorTest, FaultMessageReadsTheFourParts) {
  const struct {
    const char *what;
    // The lambdas capture nothing, so they convert to plain function pointers; what they need
    // comes through the context argument.
    void (*build)(struct soap *);
    FaultMessage expected;
  } cases[] = {
      {"no fault", [](struct soap *) {}, {}},
      {"service fault",
       [](struct soap *s) { soap_fault_ptz_service(s, ONVIF_FAULT_PTZ_NO_PROFILE, nullptr); },
       {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:NoProfile", "Profile token does not exist"}},
      {"one subcode level",
       [](struct soap *s) { soap_fault_generic(s, ONVIF_FAULT_GENERIC_ACTION, nullptr); },
       {"SOAP-ENV:Receiver", "ter:Action", std::nullopt, "Action failed"}},
      {"envelope code",
       [](struct soap *s) { soap_fault_generic(s, ONVIF_FAULT_GENERIC_MUST_UNDERSTAND, nullptr); },
       {"env:MustUnderstand", std::nullopt, std::nullopt, "mustUnderstand header entry not understood"}},
      {"code without value",
       [](struct soap *s) {
         soap_fault_ptz_service(s, ONVIF_FAULT_PTZ_NO_PROFILE, nullptr);
         // Without the outermost value nothing is written at all, not even the subcodes and reason
         // that are still in place.
         s->fault->SOAP_ENV__Code->SOAP_ENV__Value = nullptr;
       },
       {}},
      {"fault without code",
       [](struct soap *s) {
         soap_fault_ptz_service(s, ONVIF_FAULT_PTZ_NO_PROFILE, nullptr);
         s->fault->SOAP_ENV__Code = nullptr;
       },
       {}},
      {"first level without value, reason without text",
       [](struct soap *s) {
         soap_fault_ptz_service(s, ONVIF_FAULT_PTZ_NO_PROFILE, nullptr);
         // A gap at the first subcode level doesn't end the walk: the second level is still read,
         // so "ter:NoProfile" comes back while its parent stays unwritten.
         s->fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Value = nullptr;
         s->fault->SOAP_ENV__Reason->SOAP_ENV__Text = nullptr;
       },
       {"SOAP-ENV:Sender", std::nullopt, "ter:NoProfile", std::nullopt}},
      {"no reason",
       [](struct soap *s) {
         soap_fault_imaging_service(s, ONVIF_FAULT_IMAGING_NO_SOURCE, nullptr);
         // A missing reason structure costs only the reason; the three codes are still returned.
         s->fault->SOAP_ENV__Reason = nullptr;
       },
       {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:NoSource", std::nullopt}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Context one;
    c.build(one.get());
    EXPECT_EQ(read_message(one.get()), c.expected);
  }
  // The incomplete faults above count as normal input: they leave outputs unwritten but log
  // nothing, unlike a null context.
  expect_no_logs();
}

} // namespace
