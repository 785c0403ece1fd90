/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A program's own soapcpp2 interface: it imports the records that kivutil
// fills from the installed interface files, as a daemon does.
#import "records.h"
