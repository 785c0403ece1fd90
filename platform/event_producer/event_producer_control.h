/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Journal and fault injection of the event-producer stand-in. Not part of
 * the platform's interface: only tests call these, and this header is never
 * installed. */
#ifndef EVENT_PRODUCER_CONTROL_H
#define EVENT_PRODUCER_CONTROL_H

#include "event_producer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Journal lines, one per call:
 *   "new NAME = P<n>" | "new NAME = fail"
 *   "register P<n> TOPIC KEY,DEFAULT,TYPE;... = <id>" | "... = fail"
 *   "prepare P<n> <id>" | "prepare ... = fail"
 *   "set KEY=VALUE" | "set KEY=VALUE = fail"
 *   "send P<n> <id> KEY=VALUE;..." | "send ... = fail"
 *   "undeclare P<n> <id>", "free P<n>"  (a NULL producer reads "-") */

/* The journal so far, then cleared (g_strfreev). */
gchar **event_producer_stub_take_journal(void);
/* The call of that name ("new", "register", "prepare", "set", "send") after
 * skip further successful ones fails, once. */
void event_producer_stub_fail(const gchar *call, guint skip);
/* The number n of producer "P<n>" in the journal. */
guint event_producer_stub_number(const EventProducer *producer);
/* Every call of that name sleeps usec microseconds first (0: no delay). */
void event_producer_stub_set_delay(const gchar *call, gulong usec);
/* Producers and declarations that exist now, events not yet freed. */
guint event_producer_stub_live_producers(void);
guint event_producer_stub_live_declarations(void);
guint event_producer_stub_live_events(void);
/* Drops failures and delays. */
void event_producer_stub_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* EVENT_PRODUCER_CONTROL_H */
