/* Test control of the command source. */
#ifndef COMMAND_SOURCE_CONTROL_H
#define COMMAND_SOURCE_CONTROL_H

#include <glib.h>

G_BEGIN_DECLS

/* How many command sources were created in this process. */
guint command_source_control_created(void);

G_END_DECLS

#endif /* COMMAND_SOURCE_CONTROL_H */
