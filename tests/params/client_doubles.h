/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Doubles of the parameter-handler client for the commands' tests.
#pragma once

#include "policykit_control.h"

// Replaces the client's write and sync with doubles that succeed and count
// their calls in *calls.
inline void count_parameter_client_calls(int *calls) {
  policykit_control::set_durvik_double(
      [calls](const gchar *, const gchar *) {
        ++*calls;
        return 0;
      },
      [calls] {
        ++*calls;
        return 0;
      });
}
