/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The public header is valid C: this translation unit includes it alone and
 * takes the address of a few functions. */
#include "kivutil.h"

typedef void (*any_fn)(void);

static const any_fn functions[] = {
    (any_fn)xsoap_malloc0,
    (any_fn)kiv_create_soap_userdata,
    (any_fn)kiv_util_build_http_url,
    (any_fn)kiv_pem_to_der_base64,
};

int main(void) {
  unsigned i;
  for (i = 0; i < sizeof functions / sizeof functions[0]; i++)
    if (functions[i] == 0)
      return 1;
  return kiv_util_device_xaddr_path()[0] == '/' ? 0 : 1;
}
