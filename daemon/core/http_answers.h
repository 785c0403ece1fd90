/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The HTTP answers of the event loop's own (everything that is not a SOAP
// answer): one table of statuses with their reason and extra fields, and
// the answers to methods other than POST.
#pragma once

#include <string>
#include <string_view>

namespace kivd::http_answers {

// The statuses the loop answers with itself.
enum class status {
  continue_, // 100, to a client that waits before sending its body
  bad_request,
  method_not_allowed,
  request_timeout,
  header_fields_too_large,
  unsupported_media_type,
  expectation_failed,
  not_implemented,
  service_unavailable,
  version_not_supported,
};

// The whole answer with status s: a short text body (none for HEAD) and
// "Connection: close" when close is set. 100 Continue is the interim line
// alone.
std::string answer(status s, bool close, bool head_only = false);
// The same for an HTTP status of the framing (400, 408, 417, 431, 501, 505); any
// other code is answered 400.
std::string answer(int code, bool close);
// The answer to a request with another method than POST: 200 with the
// methods allowed to OPTIONS, 405 to the known methods, 501 to the others.
std::string for_method(std::string_view method, bool close);

} // namespace kivd::http_answers
