/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Command source: runs commands in the thread of the process's main loop
 * (the thread that runs the default main context). */
#ifndef COMMAND_SOURCE_H
#define COMMAND_SOURCE_H

#include <glib.h>

G_BEGIN_DECLS

typedef struct _CommandSource CommandSource;

/* Runs one command in the main loop's thread; its result is handed back by
 * command_source_execute. */
typedef gint (*CommandSourceDispatch)(gpointer user_data, gpointer command);

/* A new command source that runs its commands with dispatch (given
 * user_data). Free it with command_source_free. */
CommandSource *command_source_new(CommandSourceDispatch dispatch, gpointer user_data);

/* Runs dispatch(user_data, command) in the main loop's thread and returns
 * its result once it has run. Called from the main loop's own thread the
 * command runs at once; while no thread runs the default main context the
 * caller takes the context over and runs it. flags: 0 (no other mode exists). */
gint command_source_execute(CommandSource *source, gint flags, gpointer command);

void command_source_free(CommandSource *source);

G_END_DECLS

#endif /* COMMAND_SOURCE_H */
