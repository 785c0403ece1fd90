/* Event-producer library: declares event topics with their keys and sends
 * events on them. This stand-in records producers, declarations and sent
 * events in a journal, and can fail or slow down any call. */
#ifndef EVENT_PRODUCER_H
#define EVENT_PRODUCER_H

#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EventProducer EventProducer;
typedef struct Event Event;

/* A new producer (event_producer_free), or NULL. */
EventProducer *event_producer_new(const gchar *name);
/* Declares topic with keys given as (name, default value, type) triples ended
 * by NULL; the declaration id, or 0 on failure. */
guint32 event_producer_register(EventProducer *producer, const gchar *topic, ...);
/* A new event on declaration id (event_free), or NULL. */
Event *event_producer_prepare_event(EventProducer *producer, guint32 id);
/* TRUE when key now has value in event. */
gboolean event_set_value(Event *event, const gchar *key, const gchar *value);
/* TRUE when the event was sent; FALSE with error set otherwise. */
gboolean event_producer_send_event(EventProducer *producer, Event *event, GError **error);
void event_free(Event *event);
/* Withdraws a declaration; a zero id or NULL producer is harmless. */
void event_producer_undeclare(EventProducer *producer, guint32 id);
/* Releases a producer; NULL is harmless. */
void event_producer_free(EventProducer *producer);

/* ---- Journal and fault injection (tests and demo) ----
 * Journal lines, one per call:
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

#endif /* EVENT_PRODUCER_H */
