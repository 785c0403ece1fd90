/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A fake event-producer library: no producer can be made. */
#include "event_producer.h"

/* Stands in for the event-producer library: no producer or event comes into being, and registering
   and sending report failure. The functions are stateless and ignore their arguments, so call
   order has no effect on the results. */
EventProducer *event_producer_new(const gchar *name) {
  (void)name;
  return NULL;
}

guint32 event_producer_register(EventProducer *producer, const gchar *topic, ...) {
  (void)producer;
  (void)topic;
  return 0;
}

Event *event_producer_prepare_event(EventProducer *producer, guint32 id) {
  (void)producer;
  (void)id;
  return NULL;
}

gboolean event_set_value(Event *event, const gchar *key, const gchar *value) {
  (void)event;
  (void)key;
  (void)value;
  return FALSE;
}

/* FALSE comes back with *error unset, so a caller must check the error for NULL before it reads a
   message. */
gboolean event_producer_send_event(EventProducer *producer, Event *event, GError **error) {
  (void)producer;
  (void)event;
  (void)error;
  return FALSE;
}

void event_free(Event *event) { (void)event; }

void event_producer_undeclare(EventProducer *producer, guint32 id) {
  (void)producer;
  (void)id;
}

void event_producer_free(EventProducer *producer) { (void)producer; }
