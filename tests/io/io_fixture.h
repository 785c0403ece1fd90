/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A test of the I/O ports against the emulated camera: ports 0 and 1 are
// inputs, 2 and 3 relay outputs (2 bistable, 3 monostable with a delay of
// 5 s). Parameter writes run through the default main context, which a
// thread of the fixture iterates. Each test has a SOAP 1.2 context.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "common/soap_holders.h"
#include "emulator.h"
#include "io_control.h"
#include "kivtest.h"
#include "kivutil.h"
#include "onvifH.h"

class IoTest : public kivtest::CameraTest {
protected:
  static constexpr const char *io_control_bus = "com.zemb.IOControl.State";
  static constexpr const char *legacy_bus = "com.zemb.Configuration.Legacy.IOControl1.IOPort";
  static constexpr const char *legacy_path = "/com/zemb/Configuration/Legacy/IOControl/IOPort/";

  void SetUp() override {
    kivtest::CameraTest::SetUp();
    loop = std::make_unique<kivtest::MainLoopThread>(g_main_context_default());
    renew_soap();
  }
  void TearDown() override {
    context.reset();
    soap = nullptr;
    loop.reset();
    kivtest::CameraTest::TearDown();
  }

  // A fresh context, without the fault of the last call.
  void renew_soap() {
    context.reset(); // the old context ends before the new one starts
    context.reset(xsoap_new());
    soap = context.get();
    ASSERT_NE(soap, nullptr);
    soap->version = 2;
  }

  kivemu::IoControlState &io() { return kivemu::io_control_state(*camera); }
  void stop_io_control() { ASSERT_TRUE(camera->set_present(io_control_bus, false)); }

  void set_param(const std::string &name, const std::string &value) { camera->parameters().set(name, value); }
  void remove_param(const std::string &name) { camera->parameters().remove(name); }
  std::string param(const std::string &name) { return camera->parameters().get(name).value_or("(absent)"); }

  // The argument tuples of the recorded calls of method, in order.
  std::vector<std::string> args_of(const std::string &method, const std::string &object_path = {}) {
    std::vector<std::string> out;
    for (const kivemu::Call &c : camera->calls(method))
      if (object_path.empty() || c.object_path == object_path)
        out.push_back(c.args);
    return out;
  }

  // The context's fault: its codes from the top down, then the reason and
  // the detail.
  std::vector<std::string> fault() {
    std::vector<std::string> view;
    const SOAP_ENV__Fault *f = soap->fault;
    if (f == nullptr)
      return view;
    for (const SOAP_ENV__Code *c = f->SOAP_ENV__Code; c != nullptr; c = c->SOAP_ENV__Subcode)
      view.push_back(c->SOAP_ENV__Value != nullptr ? c->SOAP_ENV__Value : "(null)");
    view.push_back(f->SOAP_ENV__Reason != nullptr && f->SOAP_ENV__Reason->SOAP_ENV__Text != nullptr
                       ? f->SOAP_ENV__Reason->SOAP_ENV__Text
                       : "(no reason)");
    view.push_back(f->SOAP_ENV__Detail != nullptr && f->SOAP_ENV__Detail->__any != nullptr ? f->SOAP_ENV__Detail->__any
                                                                                           : "(no detail)");
    return view;
  }
  static std::vector<std::string> relay_token_fault() {
    return {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:RelayToken", "Unknown relay token",
            "<SOAP-ENV:Text>The token reference is unknown</SOAP-ENV:Text>"};
  }
  static std::vector<std::string> mode_error_fault() {
    return {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:ModeError", "Invalid data",
            "<SOAP-ENV:Text>Monostable delay time not valid</SOAP-ENV:Text>"};
  }
  static std::vector<std::string> action_fault() {
    return {"SOAP-ENV:Receiver", "ter:Action", "Action failed",
            "<SOAP-ENV:Text>The requested SOAP action failed</SOAP-ENV:Text>"};
  }

  kiv::soap_unique context;
  struct soap *soap = nullptr;
  std::unique_ptr<kivtest::MainLoopThread> loop;
};
