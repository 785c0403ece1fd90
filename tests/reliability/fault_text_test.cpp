// SPDX-License-Identifier: LGPL-2.1-or-later
// Fault details that quote what a client sent stay well-formed XML: what
// XML cannot carry is replaced, valid text passes unchanged.
#include <gtest/gtest.h>
#include <string>

#include "common/soap_holders.h"
#include "kivtest.h"
#include "kivutil.h"
#include "onvifH.h"

namespace {

// This prefix counts towards the 255-byte limit of the detail, so its length decides how much of a
// long tag the last case expects to see.
const std::string validation = "Validation constraint violation: tag name or namespace mismatch in element ";

std::string wrapped(const std::string &text) { return "<SOAP-ENV:Text>" + text + "</SOAP-ENV:Text>"; }

class FaultText : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(soap, nullptr);
    // Version 2 selects SOAP 1.2, whose faults carry their detail in SOAP_ENV__Detail, the member
    // that detail() reads.
    soap->version = 2;
  }
  // A fault with no detail gives "(none)", so the comparison fails with readable text instead of a
  // null dereference.
  std::string detail() const {
    if (soap->fault == nullptr || soap->fault->SOAP_ENV__Detail == nullptr ||
        soap->fault->SOAP_ENV__Detail->__any == nullptr)
      return "(none)";
    return soap->fault->SOAP_ENV__Detail->__any;
  }
  // Declared before the raw pointer, because members are initialised in declaration order and soap
  // is taken from context.
  kiv::soap_unique context{xsoap_new()};
  struct soap *soap = context.get();
};

} // namespace

TEST_F(FaultText, ClientTagIsMadeSafe) {
  struct Case {
    const char *what;
    std::string tag;
    std::string shown;
  };
  // A tag of two-byte characters whose cut at 255 bytes splits the last one.
  std::string long_tag;
  for (int i = 0; i < 150; ++i)
    long_tag += "\xc3\xa9";
  // The prefix is 75 bytes long, which leaves 180 bytes, or 90 whole two-byte characters; an odd
  // remainder would leave a lone lead byte, expected as '?'.
  size_t room = 255 - validation.size();
  std::string long_shown;
  for (size_t i = 0; i < room / 2; ++i)
    long_shown += "\xc3\xa9";
  if (room % 2 != 0)
    long_shown += '?';
  // Literals are split before B because it is a hexadecimal digit and would be read as part of the
  // escape.
  const Case cases[] = {
      {"control character",
       "A\x01"
       "B",
       "A?B"},
      {"escape character", "A\x1b[0m", "A?[0m"},
      {"latin-1 byte",
       "A\xe9"
       "B",
       "A?B"},
      {"truncated sequence", "A\xe2\x82", "A??"},
      {"noncharacter", "A\xef\xbf\xbe", "A?"},
      {"valid UTF-8 unchanged", "Caf\xc3\xa9\xe2\x82\xac", "Caf\xc3\xa9\xe2\x82\xac"},
      {"tab and markup", "a\tb<c>&", "a\tb&lt;c&gt;&amp;"},
      {"cut inside a character", long_tag, long_shown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Dropping the previous fault keeps detail() from returning the text of an earlier case.
    soap->fault = nullptr;
    g_strlcpy(soap->tag, c.tag.c_str(), sizeof soap->tag);
    soap->error = SOAP_TAG_MISMATCH;
    soap_fault_gsoap_to_onvif(soap);
    EXPECT_EQ(detail(), wrapped(validation + c.shown));
  }
  kivtest::expect_no_logs();
}

TEST_F(FaultText, CallerDetailIsMadeSafe) {
  // The same replacement is expected for a detail passed in directly: the control byte and the
  // stray 0xff each become one '?'.
  soap_fault_ptz_service(soap, ONVIF_FAULT_PTZ_NO_PROFILE, "no \x02profile\xff here");
  EXPECT_EQ(detail(), wrapped("no ?profile? here"));
  kivtest::expect_no_logs();
}
