// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>
#include <string>
#include <wsconfig.h>

#include "kivtest.h"
#include "kivutil.h"

namespace {

// Runs kiv_util_validate_source_and_ptz() over a table of cases, each with its own temporary root.
// The media configuration is the same throughout, while the library configuration, the source and
// the PTZ token vary. Each case compares both the result and the complete list of log records, so
// an unexpected warning fails it too.
constexpr const char library_conf[] = "/etc/sysconfig/libkivutil.conf";

// Source "2" is number 0 by SourceToken and 2 by Token; PTZ configuration
// "P1" is on node 1, "P3" on node 3; source "max" and node "Pmin" sit at the
// ends of the integer range.
const char media[] = "[WS.ONVIF.Media.VideoSource.0]\nToken=2\nSourceToken=0\n"
                     "[WS.ONVIF.Media.VideoSource.1]\nToken=src-no-number\n"
                     "[WS.ONVIF.Media.PTZ.0]\nToken=P1\nNodeToken=1\n"
                     "[WS.ONVIF.Media.PTZ.1]\nToken=P3\nNodeToken=3\n"
                     "[WS.ONVIF.Media.PTZ.2]\nToken=Pbad\nNodeToken=one\n"
                     "[WS.ONVIF.Media.VideoSource.2]\nToken=max\nSourceToken=2147483647\n"
                     "[WS.ONVIF.Media.PTZ.3]\nToken=Pmin\nNodeToken=-2147483648\n";

// An empty conf and a nullptr conf are different cases: the first writes an empty file and expects
// no warning, the second writes no file.
struct Case {
  const char *name;
  const char *conf; // library configuration file, nullptr: none
  const char *source;
  const char *ptz;
  gboolean result;
  std::vector<std::string> logs; // WARNING lines
};

// A match means the source's number plus one equals NodeToken. Source "2" has SourceToken 0, so 0
// + 1 fits P1 (node 1) and not P3. When Token is compared instead, 2 + 1 fits P3 and not P1. In
// the last case 2147483647 + 1 would wrap to -2147483648, exactly Pmin's node, so FALSE shows that
// the sum does not wrap into a match.
const Case cases[] = {
    {"node 1 matches SourceToken 0", "", "2", "P1", TRUE, {}},
    {"node 3 does not match SourceToken 0", "", "2", "P3", FALSE, {}},
    {"unknown PTZ configuration", "", "2", "nope", FALSE, {}},
    {"NodeToken no integer", "", "2", "Pbad", FALSE, {}},
    {"unknown video source", "", "nope", "P1", FALSE, {}},
    {"source without a number", "[Imaging]\nVirtualImageSourceSupport=false\n", "src-no-number", "P1", FALSE, {}},
    {"virtual sources without a count compare Token", "[Imaging]\nVirtualImageSourceSupport=true\n", "2", "P3", TRUE, {}},
    {"virtual sources with count 0 compare Token",
     "[Imaging]\nVirtualImageSourceSupport=true\nNumberOfVirtualImageSources=0\n",
     "2",
     "P1",
     FALSE,
     {}},
    {"virtual sources with count -1 compare SourceToken",
     "[Imaging]\nVirtualImageSourceSupport=true\nNumberOfVirtualImageSources=-1\n",
     "2",
     "P1",
     TRUE,
     {}},
    {"virtual source count no integer reads as 0",
     "[Imaging]\nVirtualImageSourceSupport=true\nNumberOfVirtualImageSources=many\n",
     "2",
     "P3",
     TRUE,
     {}},
    {"support flag not a boolean", "[Imaging]\nVirtualImageSourceSupport=perhaps\n", "2", "P1", TRUE, {}},
    {"no library configuration: logged, SourceToken",
     nullptr,
     "2",
     "P1",
     TRUE,
     {"Failed to get Imaging VirtualImageSourceSupport"}},
    {"unknown PTZ configuration is found before the file is read", nullptr, "2", "nope", FALSE, {}},
    {"unknown video source is found before the file is read", nullptr, "nope", "P1", FALSE, {}},
    {"the largest source number matches no node", "", "max", "Pmin", FALSE, {}},
};

TEST(ValidateSourceAndPtzTest, Cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kivtest::TempRoot root;
    root.write("/media.conf", media);
    // Both files have to be in place before the validation call, since the library configuration
    // is read during that call.
    if (c.conf != nullptr)
      root.write(library_conf, c.conf);
    WsConf *conf = ws_conf_open(root.under("/media.conf").c_str(), nullptr);
    // A failure here ends the test and the remaining cases do not run, whereas a wrong result
    // below lets the loop go on.
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(kiv_util_validate_source_and_ptz(conf, c.source, c.ptz), c.result);
    ws_conf_close(conf);
    std::vector<kivtest::LogRecord> want;
    for (const std::string &l : c.logs)
      want.push_back({"", G_LOG_LEVEL_WARNING, l});
    // For cases without expected warnings want is empty, so this also demands silence.
    EXPECT_EQ(kivtest::take_logs(), want);
  }
}

} // namespace
