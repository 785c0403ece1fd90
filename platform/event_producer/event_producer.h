/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Event-producer library: declares event topics with their keys and sends
 * events on them. The stand-in records producers, declarations and sent
 * events in a journal and can fail or slow down any call
 * (event_producer_control.h); each event sent goes on, with its declared
 * topic and its keys and values in the order set, to the emulated camera's
 * event system on the system bus, which publishes it to its subscribers. */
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

#ifdef __cplusplus
}
#endif

#endif /* EVENT_PRODUCER_H */
