// A gSOAP context for one test, ended with the test.
#pragma once

#include <gtest/gtest.h>

#include "kivtest.h"
#include "kivutil.h"
#include "onvifH.h"

class SoapTest : public testing::Test {
protected:
  void SetUp() override { soap = xsoap_new(); ASSERT_NE(soap, nullptr); }
  void TearDown() override {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
  struct soap *soap = nullptr;
};
