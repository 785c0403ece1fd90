/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake command-source library: the interface, nothing behind it. */
#include "command_source.h"

CommandSource *command_source_new(CommandSourceDispatch dispatch, gpointer user_data) {
  (void)dispatch;
  (void)user_data;
  return NULL;
}

gint command_source_execute(CommandSource *source, gint flags, gpointer command) {
  (void)source;
  (void)flags;
  (void)command;
  return -1;
}

void command_source_free(CommandSource *source) { (void)source; }
