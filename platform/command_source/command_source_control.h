/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Test control of the command source. */
#ifndef COMMAND_SOURCE_CONTROL_H
#define COMMAND_SOURCE_CONTROL_H

#include <glib.h>

G_BEGIN_DECLS

/* How many command sources were created in this process. */
guint command_source_control_created(void);
/* The next count calls of command_source_new fail (NULL, not counted as
 * created). */
void command_source_control_fail_new(guint count);
/* While refuse is TRUE, command_source_execute runs nothing and returns -1. */
void command_source_control_refuse(gboolean refuse);

G_END_DECLS

#endif /* COMMAND_SOURCE_CONTROL_H */
