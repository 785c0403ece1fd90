// SPDX-License-Identifier: LGPL-2.1-or-later
// The main() of every suite: log capture first, then the private bus, so
// that no test can reach the machine's system bus.
#include <gtest/gtest.h>

#include "kivtest.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  kivtest::install_log_capture();
  kivtest::start_private_bus();
  int rc = RUN_ALL_TESTS();
  kivtest::stop_private_bus();
  return rc;
}
