/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Parked requests: an operation that has to wait (for an event, up to a
// deadline) parks its request and returns, freeing its thread. The request
// holds its connection's place in the pipeline and nothing else: no worker,
// no thread, no gSOAP context. complete() with the key it waits for, or its
// deadline (a timer of the event loop that owns the connection), resumes
// it: the resume function writes the answer in a context set up for that
// connection, on the event loop (or on a worker, when it may block), and
// the connection goes on with its next request. A connection closed while
// its request is parked drops it and its resume function unrun.
//
//   int __tev__PullMessages(struct soap *soap, ...) {
//     ...
//     return core::park(soap, subscription_key, deadline,
//                       [sub](struct soap *ctx, core::wake why) { return sub->answer(ctx, why); });
//   }
//   // where events arrive: core::complete(subscription_key);
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <glib.h>

#include "core/shares.h"

struct soap;

namespace kivd::core {

// Why a parked request resumes.
enum class wake {
  event,    // complete() was called with its key
  deadline, // its deadline passed first
};

// Writes the answer of a parked request into ctx, set up as if it served
// the request (the request's own data is gone: capture what the answer
// needs). It writes a response (send_response) or returns a gSOAP error
// code, answered as the matching fault; SOAP_OK when the answer is written.
using resume_fn = std::function<int(struct soap *ctx, wake why)>;

// Parks the request served in soap until complete(key) or until deadline
// (g_get_monotonic_time() time, microseconds); the operation returns what
// this returns (SOAP_STOP). resume runs on the event loop of the
// connection, and so must not block, unless resume_blocks (then on a
// worker). A second park within one request fails with SOAP_FAULT.
//
// A parked request holds its connection's place in the connection table,
// which nobody can claim while it waits; so what may wait is shared out
// (see set_shares): when the request's share is taken, park returns
// SOAP_OK, parks nothing and runs nothing, and the operation answers at
// once as at its deadline.
int park(struct soap *soap, std::string key, gint64 deadline, resume_fn resume, bool resume_blocks = false);

// The shares of parked requests, from the connection table's size and its
// limit for one address (1024 and 256 until set; the fractions are the
// parked_* rows of config_keys.h): half of the table at most, so that the other half always has room for requests that do not
// park; of that half, an eighth that only administrators' requests may
// take and a quarter for one user below an administrator; and half of its
// connections for one client address (administrators' requests aside). A
// parked request counts against its address's connections as any other.
void set_shares(unsigned max_connections, unsigned max_per_address);
using park_shares = share_limits;
park_shares shares();

// Resumes every request parked on key; returns how many.
size_t complete(std::string_view key);

// The requests parked and not yet answered or dropped.
size_t parked();

// Writes a SOAP response whose body is what put writes: serialize marks
// the response's data (the generated soap_serialize_<Response>) and put
// writes it (soap_put_<Response> with its tag), as the generated server
// code does after an operation. Returns SOAP_OK or the gSOAP error.
int send_response(struct soap *ctx, const std::function<void(struct soap *)> &serialize,
                  const std::function<int(struct soap *)> &put);

} // namespace kivd::core
