/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The library's fixed paths, resolved through one seam so that tests can move
// them under a temporary root. The seam is internal and never exported.
#pragma once

#include <string>

namespace kiv {

// The path to use for a fixed absolute path: the path itself, or the path
// below the test root when one is set.
std::string fixed_path(const char *path);

// Test seam: put every fixed path below root (NULL or "" restores them).
void set_test_root(const char *root);

} // namespace kiv
