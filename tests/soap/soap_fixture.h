/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A gSOAP context for one test, ended with the test.
#pragma once

#include <gtest/gtest.h>

#include "common/soap_holders.h"
#include "kivtest.h"
#include "kivutil.h"
#include "onvifH.h"

class SoapTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_NE(soap, nullptr); }
  kiv::soap_unique context{xsoap_new()};
  struct soap *soap = context.get();
};
