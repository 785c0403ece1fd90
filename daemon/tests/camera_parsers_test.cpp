// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera model's parsers alone: the values of the camera's parameters
// (numbers, sizes, frame rates, addresses, netmasks, lists), one video source or
// encoder configuration out of its keys, the encoders' options, and the
// names of the encodings and H.264 profiles both ways (and as the media
// service's schema has them).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/media_configuration.h"
#include "media_names.h"
#include "onvifdH.h"
#include "soap_holders.h"

namespace {

namespace camera = kivd::camera;

TEST(CameraParsers, Integers) {
  struct Case {
    const char *text;
    long min, max;
    // Empty where the text must be refused. Both limits belong to the range: with 0 to 100, "0"
    // and "100" are taken and "-1" and "101" are not.
    std::optional<int> value;
  };
  const Case cases[] = {
      {"42", 0, 100, 42},         {"0", 0, 100, 0},
      {"100", 0, 100, 100},       {"-1", 0, 100, {}},
      {"101", 0, 100, {}},        {"-5", -10, 10, -5},
      {"", 0, 100, {}},           {"4x", 0, 100, {}},
      {"0x10", 0, 100, {}},       {"2.5", 0, 100, {}},
      {" 4", 0, 100, {}},         {nullptr, 0, 100, {}},
      {"65535", 0, 65535, 65535}, {"99999999999", 0, G_MAXINT, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    // A value that none of the cases expects, so a parser that reports success without storing a
    // result is caught. What out holds after a refusal is left unchecked.
    int out = -12345;
    EXPECT_EQ(camera::parse_int(c.text, c.min, c.max, &out), c.value.has_value());
    if (c.value.has_value()) {
      EXPECT_EQ(out, *c.value);
    }
  }
}

TEST(CameraParsers, Resolutions) {
  struct Case {
    const char *text;
    // Both sides run from 1 to 65535, so "0x10" fails as a width of zero, not as a hexadecimal
    // number, and "65536x10" is one too wide. The separator is a small x without spaces around it.
    std::optional<std::pair<int, int>> size;
  };
  const Case cases[] = {
      {"1920x1080", std::pair{1920, 1080}},
      {"1x65535", std::pair{1, 65535}},
      {"1920x", {}},
      {"x1080", {}},
      {"1920x1080x3", {}},
      {"0x10", {}},
      {"65536x10", {}},
      {"1920X1080", {}},
      {"1920 x 1080", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    int w = 0, h = 0;
    EXPECT_EQ(camera::parse_resolution(c.text, &w, &h), c.size.has_value());
    if (c.size.has_value()) {
      EXPECT_EQ(std::pair(w, h), *c.size);
    }
  }
}

TEST(CameraParsers, FrameRates) {
  struct Case {
    const char *text;
    // "inf", "nan" and "1e7" are numbers to the C library's float parser, yet must be refused: a
    // rate is finite, above zero and below some upper limit.
    std::optional<float> rate;
  };
  const Case cases[] = {
      {"30", 30.0f}, {"29.97", 29.97f}, {"0.5", 0.5f}, {"0", {}},   {"-1", {}},    {"inf", {}},
      {"nan", {}},   {"30fps", {}},     {"", {}},      {"1e7", {}}, {nullptr, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    float out = -1;
    EXPECT_EQ(camera::parse_framerate(c.text, &out), c.rate.has_value());
    if (c.rate.has_value()) {
      // 29.97 has no exact float value, so the comparison allows for a few units in the last
      // place.
      EXPECT_FLOAT_EQ(out, *c.rate);
    }
  }
}

TEST(CameraParsers, Addresses) {
  struct Case {
    const char *text;
    bool valid, ipv6;
  };
  const Case cases[] = {
      {"192.0.2.1", true, false},       {"0.0.0.0", true, false},     {"2001:db8::1", true, true},
      {"::ffff:192.0.2.1", true, true}, {"192.0.2", false, false},    {"192.0.2.256", false, false},
      {"camera.local", false, false},   {" 192.0.2.1", false, false}, {"", false, false},
      {nullptr, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    std::optional<camera::Address> a = camera::parse_address(c.text);
    // ASSERT, since the lines below dereference a, which must not happen while it is empty.
    ASSERT_EQ(a.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(a->ipv6, c.ipv6);
      EXPECT_EQ(a->text, c.text);
    }
  }
}

TEST(CameraParsers, Netmasks) {
  // A netmask is a prefix: ones, then only zeros; anything else has no
  // prefix length (-1).
  struct Case {
    const char *mask;
    int prefix;
  };
  const Case cases[] = {
      {"255.255.255.0", 24},
      {"255.255.255.255", 32},
      {"0.0.0.0", 0},
      {"255.0.0.0", 8},
      {"255.255.254.0", 23},
      {"128.0.0.0", 1},
      {"255.255.255.254", 31},
      {"255.0.255.0", -1},
      {"255.255.0.255", -1},
      {"0.0.0.255", -1},
      {"255.255.255.1", -1},
      {"254.255.255.0", -1},
      {"255.255.255", -1},
      {"24", -1},
      {"", -1},
      {nullptr, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask != nullptr ? c.mask : "(null)");
    EXPECT_EQ(camera::prefix_length(c.mask), c.prefix);
  }
}

TEST(CameraParsers, YesAndLists) {
  for (const char *yes : {"yes", "YES", "true", "On", "1"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(camera::is_yes(yes));
  }
  // What is not one of the accepted words counts as no, be it a misspelling such as "yess" or a
  // number other than 1; there is no third result for bad text.
  for (const char *no : {"no", "0", "", "yess", "2", "off"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(camera::is_yes(no));
  }
  EXPECT_FALSE(camera::is_yes(nullptr));
  using Words = std::vector<std::string>;
  // Blanks and tabs separate, and a run of them counts as one, so no empty words come out. Empty
  // and null text both give an empty list.
  EXPECT_EQ(camera::words("a b\tc"), (Words{"a", "b", "c"}));
  EXPECT_EQ(camera::words("  Profile_1   Profile_2 "), (Words{"Profile_1", "Profile_2"}));
  EXPECT_EQ(camera::words(""), Words{});
  EXPECT_EQ(camera::words(nullptr), Words{});
}

// One configuration's keys, with values that the camera model accepts.
using Keys = std::map<std::string, std::optional<std::string>>;

camera::ConfigurationValue lookup(const Keys &keys) {
  // The function returned holds keys by reference and hands out pointers into its strings, so keys
  // must outlive it and stay unchanged while a parser reads. A key set to nullopt gives nullptr,
  // just like one that was never there.
  return [&keys](const char *key) -> const char * {
    auto it = keys.find(key);
    return it != keys.end() && it->second.has_value() ? it->second->c_str() : nullptr;
  };
}

// A value changed (or left out, nullopt) from a configuration's valid keys,
// and whether the parser still accepts the configuration.
struct ValueCase {
  const char *what;
  Keys changed;
  bool valid;
};

// Parse is a template parameter because the two parsers passed in return different optional types.
// What is compared is whether the configuration is accepted, not the values read from it.
template <typename Parse, size_t N>
void expect_values(const Keys &valid, const ValueCase (&cases)[N], Parse parse) {
  for (const ValueCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that changes do not pile up and a refusal comes from this
    // case's keys alone.
    Keys keys = valid;
    for (const auto &[key, value] : c.changed)
      keys[key] = value;
    EXPECT_EQ(parse("T", lookup(keys)).has_value(), c.valid);
  }
}

// Holds the optional keys as well as the required ones, so that a case can take any of them away.
// The set must be valid as it stands, or the cases expecting a refusal would pass for the wrong
// reason.
const Keys encoder_keys = {
    {"Name", "Main"},
    {"Encoding", "H264"},
    {"Resolution", "1280x720"},
    {"Quality", "70"},
    {"FrameRateLimit", "25"},
    {"EncodingInterval", "1"},
    {"BitrateLimit", "4096"},
    {"GovLength", "50"},
    {"H264Profile", "High"},
    {"MulticastAddress", "239.0.1.10"},
    {"MulticastPort", "5004"},
    {"MulticastTTL", "3"},
    {"MulticastAutoStart", "yes"},
    {"SessionTimeout", "PT60S"},
};

TEST(MediaConfigurationParsers, AnEncoderReadsIntoItsRecord) {
  std::optional<camera::VideoEncoderConfiguration> c = camera::encoder_configuration("E1", lookup(encoder_keys));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->token, "E1");
  EXPECT_EQ(c->name, "Main");
  EXPECT_EQ(c->encoding, camera::Encoding::h264);
  EXPECT_EQ(std::pair(c->width, c->height), std::pair(1280, 720));
  EXPECT_EQ(c->quality, 70);
  // Rate control and the H.264 settings are optional parts of the record, so each is asserted
  // before it is read.
  ASSERT_TRUE(c->rate_control.has_value());
  EXPECT_EQ(c->rate_control->frame_rate_limit, 25);
  EXPECT_EQ(c->rate_control->encoding_interval, 1);
  EXPECT_EQ(c->rate_control->bitrate_limit, 4096);
  ASSERT_TRUE(c->h264.has_value());
  EXPECT_EQ(c->h264->gov_length, 50);
  EXPECT_EQ(c->h264->profile, camera::H264Profile::high);
  EXPECT_EQ(c->multicast_address.text, "239.0.1.10");
  EXPECT_EQ(std::tuple(c->multicast_port, c->multicast_ttl, c->multicast_auto_start), std::tuple(5004, 3, true));
  EXPECT_EQ(c->session_timeout, "PT60S");
  // None of the keys gives a use count; the parser has to leave it at zero.
  EXPECT_EQ(c->use_count, 0);
}

TEST(MediaConfigurationParsers, EncoderValues) {
  // Rate control is all or nothing: without its three keys the configuration is accepted, but with
  // just EncodingInterval missing it is refused. GovLength and H264Profile may be absent for JPEG,
  // not for H264. A missing name is accepted, while a missing encoding, quality or session timeout
  // is not.
  const ValueCase cases[] = {
      {"JPEG needs no H.264 settings", {{"Encoding", "JPEG"}, {"GovLength", {}}, {"H264Profile", {}}}, true},
      {"MPEG4 is a known encoding", {{"Encoding", "MPEG4"}}, true},
      {"no rate control", {{"FrameRateLimit", {}}, {"EncodingInterval", {}}, {"BitrateLimit", {}}}, true},
      {"no name", {{"Name", {}}}, true},
      {"unknown encoding", {{"Encoding", "H265"}}, false},
      {"encoding in another case", {{"Encoding", "h264"}}, false},
      {"no encoding", {{"Encoding", {}}}, false},
      {"bad resolution", {{"Resolution", "1280*720"}}, false},
      {"quality above 100", {{"Quality", "101"}}, false},
      {"fractional quality", {{"Quality", "50.5"}}, false},
      {"no quality", {{"Quality", {}}}, false},
      {"frame rate 0", {{"FrameRateLimit", "0"}}, false},
      {"rate control without an interval", {{"EncodingInterval", {}}}, false},
      {"bit rate 0", {{"BitrateLimit", "0"}}, false},
      {"H.264 without a GOV length", {{"GovLength", {}}}, false},
      {"GOV length 0", {{"GovLength", "0"}}, false},
      {"unknown H.264 profile", {{"H264Profile", "Ultra"}}, false},
      {"H.264 without a profile", {{"H264Profile", {}}}, false},
      {"multicast group a name", {{"MulticastAddress", "group"}}, false},
      {"multicast port beyond 65535", {{"MulticastPort", "65536"}}, false},
      {"multicast TTL beyond 255", {{"MulticastTTL", "256"}}, false},
      {"IPv6 multicast group", {{"MulticastAddress", "ff02::1"}}, true},
      {"negative session timeout", {{"SessionTimeout", "-PT1S"}}, false},
      {"session timeout not a duration", {{"SessionTimeout", "60"}}, false},
      {"no session timeout", {{"SessionTimeout", {}}}, false},
  };
  expect_values(encoder_keys, cases, camera::encoder_configuration);
}

TEST(MediaConfigurationParsers, SourceValues) {
  // Bounds are x, y, width and height, in this order.
  const Keys source_keys = {{"Name", "Front"}, {"SourceToken", "0"}, {"Bounds", "0 0 1920 1080"}};
  std::optional<camera::VideoSourceConfiguration> s = camera::source_configuration("S0", lookup(source_keys));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(std::tuple(s->token, s->name, s->source_token), std::tuple("S0", "Front", "0"));
  EXPECT_EQ(std::tuple(s->x, s->y, s->width, s->height), std::tuple(0, 0, 1920, 1080));
  // Exactly four numbers are needed, with any blanks around them. The offset may be zero but not
  // negative, and a width of zero is refused.
  const ValueCase cases[] = {
      {"offset bounds", {{"Bounds", "16 8 640 360"}}, true},
      {"spaces around the bounds", {{"Bounds", "  0 0  1920 1080 "}}, true},
      {"no name", {{"Name", {}}}, true},
      {"three numbers", {{"Bounds", "0 0 1920"}}, false},
      {"five numbers", {{"Bounds", "0 0 1920 1080 1"}}, false},
      {"zero width", {{"Bounds", "0 0 0 1080"}}, false},
      {"negative x", {{"Bounds", "-1 0 1920 1080"}}, false},
      {"not a number", {{"Bounds", "0 0 wide 1080"}}, false},
      {"no bounds", {{"Bounds", {}}}, false},
      {"no source", {{"SourceToken", {}}}, false},
  };
  expect_values(source_keys, cases, camera::source_configuration);
}

TEST(EncoderOptions, ResolutionsAndFrameRatesFollowTheSource) {
  using Sizes = std::vector<std::pair<int, int>>;
  struct Case {
    camera::VideoSource source;
    Sizes resolutions;
    // The source's rate rounded down, but at least 1: 29.97 gives 29, and 0.5 gives 1 instead of
    // 0, which would put the maximum below the minimum.
    int max_frame_rate;
  };
  // A resolution is offered when both its sides fit into the source. 1920x720 is too low for
  // 1920x1080 and 1280x1080 too narrow, so both lists start at 1280x720. For 160x120 nothing fits
  // and the list is empty, while the frame rate range is still filled in.
  const Case cases[] = {
      {{1920, 1080, 30}, Sizes{{1920, 1080}, {1280, 720}, {640, 360}, {320, 184}}, 30},
      {{1280, 720, 25}, Sizes{{1280, 720}, {640, 360}, {320, 184}}, 25},
      {{1920, 720, 29.97f}, Sizes{{1280, 720}, {640, 360}, {320, 184}}, 29},
      {{1280, 1080, 30}, Sizes{{1280, 720}, {640, 360}, {320, 184}}, 30},
      {{320, 200, 0.5f}, Sizes{{320, 184}}, 1},
      {{160, 120, 15}, Sizes{}, 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.source.width) + "x" + std::to_string(c.source.height));
    camera::EncoderOptions o = camera::encoder_options(c.source);
    EXPECT_EQ(o.resolutions, c.resolutions);
    EXPECT_EQ(std::pair(o.frame_rate.min, o.frame_rate.max), std::pair(1, c.max_frame_rate));
  }
}

TEST(EncoderOptions, AResolutionIsOfferedOnlyWithItsHeight) {
  camera::EncoderOptions o = camera::encoder_options({1920, 1080, 30});
  struct Case {
    int width, height;
    bool offered;
  };
  // Width and height must come from the same entry: 1920 and 720 are both on offer, but not
  // together. 320x180 is refused because the entry of that width is 184 high.
  const Case cases[] = {
      {1920, 1080, true}, {640, 360, true},  {320, 184, true},  {1920, 720, false}, {1280, 1080, false},
      {640, 480, false},  {360, 640, false}, {320, 180, false}, {0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(o.has_resolution(c.width, c.height), c.offered);
  }
  // Both ends belong to the range, so 64 and 16384 are held, and 63 and 16385 are not.
  camera::EncoderOptions::Range r{64, 16384};
  EXPECT_TRUE(r.holds(64));
  EXPECT_TRUE(r.holds(16384));
  EXPECT_FALSE(r.holds(63));
  EXPECT_FALSE(r.holds(16385));
}

TEST(MediaNames, EveryValueHasOneNameBothWays) {
  // Going from value to name and back for each row also finds duplicates: if two rows shared a
  // value or a name, a lookup could return just one of them and the other row would fail.
  for (const auto &row : kiv::encoding_names) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(kiv::encoding_name(row.value), row.name);
    EXPECT_EQ(kiv::encoding_of(row.name), row.value);
  }
  for (const auto &row : kiv::h264_profile_names) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(kiv::h264_profile_name(row.value), row.name);
    EXPECT_EQ(kiv::h264_profile_of(row.name), row.value);
  }
  // Each string goes to both lookups, so it must be in neither table. Case and blanks matter here
  // too: "h264" and " H264" are not H264.
  for (const char *unknown : {"h264", "H265", "", " H264", "Constrained"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(kiv::encoding_of(unknown), std::nullopt);
    EXPECT_EQ(kiv::h264_profile_of(unknown), std::nullopt);
  }
  EXPECT_EQ(kiv::encoding_of(nullptr), std::nullopt);
  EXPECT_EQ(kiv::h264_profile_of(nullptr), std::nullopt);
}

// The media service answers with the schema's enumerations, reached by
// these names: each of them must be one of the schema's.
TEST(MediaNames, TheSchemaHasEveryName) {
  // The generated conversions below take a gSOAP context; the holder releases it on every way out,
  // a failed ASSERT included.
  kiv::soap_unique soap(soap_new());
  ASSERT_NE(soap.get(), nullptr);
  for (const auto &row : kiv::encoding_names) {
    SCOPED_TRACE(row.name);
    tt__VideoEncoding e{};
    // Fails when a name in our table is not spelled as in the schema. ASSERT, as the value is of
    // no use after a failed conversion.
    ASSERT_EQ(soap_s2tt__VideoEncoding(soap.get(), row.name, &e), SOAP_OK);
    // Turning the value back into text shows that the conversion stored the value belonging to
    // this name.
    EXPECT_STREQ(soap_tt__VideoEncoding2s(soap.get(), e), row.name);
  }
  for (const auto &row : kiv::h264_profile_names) {
    SCOPED_TRACE(row.name);
    tt__H264Profile p{};
    // The profiles go through a schema type of their own, so they need the same check separately.
    ASSERT_EQ(soap_s2tt__H264Profile(soap.get(), row.name, &p), SOAP_OK);
    EXPECT_STREQ(soap_tt__H264Profile2s(soap.get(), p), row.name);
  }
}

} // namespace
