/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Replacing a file of the state directory so that a crash leaves the old
// contents or the new ones: a new file beside it (mode 0600), written,
// synced, renamed over the old one, and the directory synced so that the
// rename itself lasts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace state_file {

// Replaces path with text. before_rename (when set) runs after the new file
// is written and synced and before it replaces path. On failure returns
// false with error set; path is then unchanged.
bool replace(const std::string &path, std::string_view text, const std::function<void()> &before_rename,
             std::string &error);

} // namespace state_file
