// SPDX-License-Identifier: LGPL-2.1-or-later
// Parameter values as checked numbers and as members of allowed lists.
#include <gtest/gtest.h>

#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

// Pins down how text becomes a 64-bit number and how a stored parameter is matched against a list
// of allowed words. The number tests call the converters directly and need no service, while the
// ReadValidateTest cases change the emulated parameter store or inject a fault and then read
// through the library. Unusable input is reported by an error flag for numbers and by NULL for
// words.
struct NumberCase {
  const char *text; // nullptr: a NULL string
  gint64 value;
  bool error;
};

// Leading spaces and a sign are accepted, and parsing stops at the first character that is not a
// decimal digit: 12abc gives 12, and 0x10 gives 0 because it stops at the x. Text without a digit
// is an error. A number one past either end of the range gives 0 with the flag set, not the
// nearest limit.
TEST(StringToGint, Table) {
  const NumberCase cases[] = {
      {"0", 0, false},
      {"42", 42, false},
      {" -42", -42, false},
      {"+7", 7, false},
      {"12abc", 12, false},
      {"7 ", 7, false},
      {"0x10", 0, false},
      {"4294967296", G_GINT64_CONSTANT(4294967296), false},
      {"9223372036854775807", G_MAXINT64, false},
      {"-9223372036854775808", G_MININT64, false},
      {"9223372036854775808", 0, true},
      {"-9223372036854775809", 0, true},
      {"", 0, true},
      {"   ", 0, true},
      {"abc", 0, true},
      {"-", 0, true},
      {nullptr, 0, true},
  };
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    // Starts as the opposite of the expected result, so the converter must write the flag on
    // success as well as on failure.
    gboolean error = !c.error;
    EXPECT_EQ(string_to_gint(c.text, &error), c.value);
    EXPECT_EQ(error != FALSE, c.error);
  }
  // The callers keep the low 32 bits.
  gboolean error = TRUE;
  // 4294967296 is 2 to the power of 32, so its low 32 bits are all zero. The table above shows
  // that it parses without an error, so the flag does not reveal the loss.
  EXPECT_EQ(static_cast<gint>(string_to_gint("4294967296", &error)), 0);
}

// Follows the signed rules with an upper limit of 18446744073709551615. A minus sign is not an
// error: -1 wraps round to that same largest value with the flag clear.
TEST(StringToGuint, Table) {
  struct Case {
    const char *text;
    guint64 value;
    bool error;
  } cases[] = {
      {"0", 0, false},
      {"42", 42, false},
      {" 8", 8, false},
      {"+7", 7, false},
      {"12abc", 12, false},
      {"0x10", 0, false},
      {"18446744073709551615", G_MAXUINT64, false},
      {"18446744073709551616", 0, true},
      {"-1", G_MAXUINT64, false},
      {"", 0, true},
      {"  ", 0, true},
      {"abc", 0, true},
      {nullptr, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    gboolean error = !c.error;
    EXPECT_EQ(string_to_guint(c.text, &error), c.value);
    EXPECT_EQ(error != FALSE, c.error);
  }
}

TEST(StringToNumber, NullFlagFailsThePrecondition) {
  EXPECT_EQ(string_to_gint("5", nullptr), 0);
  EXPECT_EQ(string_to_guint("5", nullptr), 0u);
  kivtest::expect_logs({{G_LOG_LEVEL_CRITICAL, "string_to_gint: assertion 'error != NULL' failed"},
                        {G_LOG_LEVEL_CRITICAL, "string_to_guint: assertion 'error != NULL' failed"}});
}

using ReadValidateTest = kivtest::CameraTest;

TEST_F(ReadValidateTest, AllowedValuesInTheCallersLetterCase) {
  struct Case {
    const char *stored; // nullptr: the parameter is absent
    // The read is wrapped in a function because the allowed words are variable arguments closed by
    // nullptr, and their number differs between the cases.
    std::function<gchar *()> read;
    const char *expected;
  } cases[] = {
      {"off", [] { return kiv_prm_read_validate("root.Test.Switch", "On", "Off", nullptr); }, "Off"},
      {"ON", [] { return kiv_prm_read_validate("root.Test.Switch", "On", "Off", nullptr); }, "On"},
      {"auto", [] { return kiv_prm_read_validate("root.Test.Switch", "On", "Off", nullptr); }, nullptr},
      {"auto", [] { return kiv_prm_read_validate("root.Test.Switch", nullptr); }, "auto"},
      {"", [] { return kiv_prm_read_validate("root.Test.Switch", nullptr); }, ""},
      {"", [] { return kiv_prm_read_validate("root.Test.Switch", "On", nullptr); }, nullptr},
      {nullptr, [] { return kiv_prm_read_validate("root.Test.Switch", "On", "Off", nullptr); }, nullptr},
      {nullptr, [] { return kiv_prm_read_validate("root.Test.Switch", nullptr); }, nullptr},
  };
  // The comparison ignores letter case and the result has the caller's spelling: a stored ON comes
  // back as On. With no allowed words the stored text is returned as it is, even when empty, but
  // an empty value does not match a list that lacks it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored != nullptr ? c.stored : "(absent)");
    if (c.stored != nullptr)
      camera->parameters().set("root.Test.Switch", c.stored);
    else
      camera->parameters().remove("root.Test.Switch");
    g_autofree gchar *result = c.read();
    if (c.expected == nullptr)
      EXPECT_EQ(result, nullptr);
    else
      EXPECT_STREQ(result, c.expected);
  }
  kivtest::expect_no_logs();
}

TEST_F(ReadValidateTest, UnreadableParameterGivesNull) {
  camera->inject("GetParameter", kivemu::Fault::error("com.zemb.Test.Error.Busy", "Store is busy"));
  // With an empty list any stored value would pass, so NULL here comes from the failed read, which
  // also logs the line.
  EXPECT_EQ(kiv_prm_read_validate("root.PTZ.NbrOfCameras", nullptr), nullptr);
  kivtest::expect_logs({{kivtest::LOG_USER, "GDBus.Error:com.zemb.Test.Error.Busy: Store is busy"}});
}

} // namespace
