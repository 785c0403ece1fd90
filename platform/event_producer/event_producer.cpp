// SPDX-License-Identifier: LGPL-2.1-or-later
// Event-producer stand-in. State lives in plain GLib containers behind one
// std::mutex so that it outlives every static destructor: the library's unload
// destructor may call in at process exit. A sent event goes on to the
// emulated camera's event system on the system bus, as the platform's event
// queue hands events on to its subscribers.
#include "event_producer.h"
#include "event_producer_control.h"

#include <cstdarg>
#include <gio/gio.h>
#include <mutex>

#include "common/dbus_peers.h"

// Keeps producers, topic declarations and unsent events in process-wide state, writes a journal
// line for each call and forwards sent events over the system bus. A call that can be made to fail
// first goes through enter(), then records itself with note() and changes shared tables under the
// mutex. The working order is new, register, prepare, set, send; the id from register ties an
// event to its topic, which is looked up only at sending. enter() and note() lock the mutex
// themselves, so neither may be called while it is held.
struct EventProducer {
  guint number;
};

struct Event {
  EventProducer *producer;
  guint32 id;
  GString *values;  // for the journal
  GPtrArray *pairs; // gchar*: key, value, key, value... in the order set
};

namespace {

std::mutex mutex;         // trivially destructible in libstdc++
GPtrArray *journal;       // gchar*
GHashTable *declarations; // id -> producer number
GHashTable *topics;       // id -> gchar* topic as declared
GHashTable *failures;     // call name -> calls to let pass + 1
GHashTable *delays;       // call name -> usec
// Both numberings start at 1: a failed table lookup reads as 0 and so matches no producer, and a
// declaration id of 0 reports failure.
guint next_producer = 1;
guint32 next_declaration = 1;
guint live_producers, live_events;

// The caller must hold the mutex. The journal pointer stands for all five containers, since they
// are created together and the journal is only ever swapped for a new one.
void ensure() {
  if (journal == nullptr) {
    journal = g_ptr_array_new_with_free_func(g_free);
    declarations = g_hash_table_new(g_direct_hash, g_direct_equal);
    topics = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    failures = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    delays = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  }
}

// Sleeps as configured for call and tells whether it must fail; the lock is
// taken afterwards by the caller.
bool enter(const char *call) {
  gulong usec = 0;
  bool fail = false;
  mutex.lock();
  ensure();
  // A call without an entry reads as NULL, which is a delay of 0.
  usec = GPOINTER_TO_SIZE(g_hash_table_lookup(delays, call));
  gpointer left = nullptr;
  if (g_hash_table_lookup_extended(failures, call, nullptr, &left)) {
    // The stored value is one more than the calls still to pass. With skip 2 it starts at 3: two
    // calls lower it to 2 and 1, the third reaches 0, fails and removes the entry, so the failure
    // happens once.
    guint pass = GPOINTER_TO_UINT(left) - 1;
    if (pass == 0) {
      g_hash_table_remove(failures, call);
      fail = true;
    } else {
      g_hash_table_replace(failures, g_strdup(call), GUINT_TO_POINTER(pass));
    }
  }
  // Unlocked before sleeping, so a delayed call does not hold up other threads.
  mutex.unlock();
  if (usec > 0)
    g_usleep(usec);
  return fail;
}

// Takes ownership of line, which must come from g_malloc because the journal releases it with
// g_free.
void note(gchar *line) {
  mutex.lock();
  ensure();
  g_ptr_array_add(journal, line);
  mutex.unlock();
}

// The caller frees the result. It reads the producer's number, so it must run before the producer
// is freed.
gchar *name(const EventProducer *p) { return p != nullptr ? g_strdup_printf("P%u", p->number) : g_strdup("-"); }

// Separate from the state mutex, so that a slow connection to the bus blocks other senders but not
// the journal or the tables.
std::mutex bus_mutex; // guards kept_bus
// The system bus connection events leave on, kept so that what was queued
// on it is written; a closed one is replaced.
GDBusConnection *kept_bus;

// Returns a reference of the caller's own, so the connection stays valid even if another thread
// finds it closed and replaces it meanwhile. A failed connection leaves kept_bus NULL, and the
// next send tries again.
GDBusConnection *event_bus(GError **error) {
  std::lock_guard lock(bus_mutex);
  if (kept_bus != nullptr && g_dbus_connection_is_closed(kept_bus)) {
    g_object_unref(kept_bus);
    kept_bus = nullptr;
  }
  if (kept_bus == nullptr)
    kept_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
  return kept_bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(kept_bus)) : nullptr;
}

// Hands the event to the event system without waiting for it: the sender
// goes on as soon as the bus has the message. FALSE with error set when
// there is no bus to send it on.
gboolean deliver(const gchar *topic, const GPtrArray *pairs, GError **error) {
  namespace peer = kiv::peers::event_system;
  g_autoptr(GDBusConnection) bus = event_bus(error);
  if (bus == nullptr)
    return FALSE;
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("a(ss)"));
  // Steps over key and value together: four entries give the pairs at 0 and 2. The builder copies
  // the strings, so the event may be freed once this returns.
  for (guint i = 0; i + 1 < pairs->len; i += 2)
    g_variant_builder_add(&items, "(ss)", static_cast<const gchar *>(g_ptr_array_index(pairs, i)),
                          static_cast<const gchar *>(g_ptr_array_index(pairs, i + 1)));
  g_autoptr(GDBusMessage) message =
      g_dbus_message_new_method_call(peer::bus_name, peer::object_path, peer::interface, peer::send);
  // This consumes the builder's contents, so items needs no clearing afterwards.
  g_dbus_message_set_body(message, g_variant_new("(sa(ss))", topic, &items));
  // No reply is asked for and the bus is told not to start the receiver, so TRUE means the message
  // was queued, not that anyone received it.
  g_dbus_message_set_flags(message, static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                                   G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
  return g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, error);
}

} // namespace

extern "C" {

EventProducer *event_producer_new(const gchar *producer_name) {
  // enter() stands first so that the delay and the failure countdown apply even when the name is
  // NULL.
  if (enter("new") || producer_name == nullptr) {
    note(g_strdup_printf("new %s = fail", producer_name ? producer_name : "-"));
    return nullptr;
  }
  EventProducer *p = g_new0(EventProducer, 1);
  mutex.lock();
  p->number = next_producer++;
  ++live_producers;
  mutex.unlock();
  note(g_strdup_printf("new %s = P%u", producer_name, p->number));
  return p;
}

guint32 event_producer_register(EventProducer *producer, const gchar *topic, ...) {
  bool fail = enter("register");
  GString *keys = g_string_new(nullptr);
  va_list ap;
  va_start(ap, topic);
  // The triples are read even when the call is going to fail, so that the journal shows the keys.
  // The list must end with a NULL key, and each type must be passed as an int.
  while (const gchar *key = va_arg(ap, const gchar *)) {
    const gchar *def = va_arg(ap, const gchar *);
    int type = va_arg(ap, int);
    g_string_append_printf(keys, "%s%s,%s,%d", keys->len ? ";" : "", key, def ? def : "-", type);
  }
  va_end(ap);
  g_autofree gchar *who = name(producer);
  guint32 id = 0;
  if (!fail && producer != nullptr && topic != nullptr) {
    mutex.lock();
    id = next_declaration++;
    // Stores the producer's number, not its pointer, so an entry never dangles. Freeing a producer
    // leaves its declarations in place; they have to be undeclared while it still exists.
    g_hash_table_insert(declarations, GUINT_TO_POINTER(id), GUINT_TO_POINTER(producer->number));
    g_hash_table_insert(topics, GUINT_TO_POINTER(id), g_strdup(topic));
    mutex.unlock();
    note(g_strdup_printf("register %s %s %s = %u", who, topic, keys->str, id));
  } else {
    note(g_strdup_printf("register %s %s %s = fail", who, topic ? topic : "-", keys->str));
  }
  g_string_free(keys, TRUE);
  return id;
}

Event *event_producer_prepare_event(EventProducer *producer, guint32 id) {
  bool fail = enter("prepare");
  g_autofree gchar *who = name(producer);
  bool known = false;
  if (producer != nullptr) {
    mutex.lock();
    // An unknown id, including 0, reads as 0 here and is refused, as is an id declared by another
    // producer.
    known = GPOINTER_TO_UINT(g_hash_table_lookup(declarations, GUINT_TO_POINTER(id))) == producer->number;
    mutex.unlock();
  }
  if (fail || !known) {
    note(g_strdup_printf("prepare %s %u = fail", who, id));
    return nullptr;
  }
  note(g_strdup_printf("prepare %s %u", who, id));
  Event *e = g_new0(Event, 1);
  e->producer = producer;
  e->id = id;
  e->values = g_string_new(nullptr);
  e->pairs = g_ptr_array_new_with_free_func(g_free);
  mutex.lock();
  ++live_events;
  mutex.unlock();
  return e;
}

gboolean event_set_value(Event *event, const gchar *key, const gchar *value) {
  // A refused value is journalled but leaves the event unchanged, so the event can still be sent
  // with its earlier values.
  bool fail = enter("set") || event == nullptr || key == nullptr || value == nullptr;
  note(g_strdup_printf("set %s=%s%s", key ? key : "-", value ? value : "-", fail ? " = fail" : ""));
  if (fail)
    return FALSE;
  g_string_append_printf(event->values, "%s%s=%s", event->values->len ? ";" : "", key, value);
  // Key and value must stay adjacent, since deliver() reads the array in twos. A repeated key adds
  // another pair.
  g_ptr_array_add(event->pairs, g_strdup(key));
  g_ptr_array_add(event->pairs, g_strdup(value));
  return TRUE;
}

// The event is not consumed: the caller still frees it, whatever the result.
gboolean event_producer_send_event(EventProducer *producer, Event *event, GError **error) {
  bool fail = enter("send") || producer == nullptr || event == nullptr || event->producer != producer;
  g_autofree gchar *who = name(producer);
  // Written before the topic lookup and the delivery, so "= fail" marks only an injected failure
  // or bad arguments.
  note(g_strdup_printf("send %s %u %s%s", who, event ? event->id : 0, event ? event->values->str : "-",
                       fail ? " = fail" : ""));
  if (fail) {
    g_set_error_literal(error, g_quark_from_static_string("event-producer-error"), 1, "event queue refused the event");
    return FALSE;
  }
  mutex.lock();
  // Copied under the lock, because an undeclare in another thread may free the stored string
  // during delivery.
  g_autofree gchar *topic =
      g_strdup(static_cast<const gchar *>(g_hash_table_lookup(topics, GUINT_TO_POINTER(event->id))));
  mutex.unlock();
  if (topic == nullptr) {
    g_set_error_literal(error, g_quark_from_static_string("event-producer-error"), 2, "the event's topic was withdrawn");
    return FALSE;
  }
  return deliver(topic, event->pairs, error);
}

// Does not touch the producer, so it may also run after event_producer_free.
void event_free(Event *event) {
  if (event == nullptr)
    return;
  g_string_free(event->values, TRUE);
  g_ptr_array_free(event->pairs, TRUE);
  g_free(event);
  mutex.lock();
  --live_events;
  mutex.unlock();
}

void event_producer_undeclare(EventProducer *producer, guint32 id) {
  g_autofree gchar *who = name(producer);
  note(g_strdup_printf("undeclare %s %u", who, id));
  if (producer == nullptr || id == 0)
    return;
  mutex.lock();
  // Only the declaring producer can withdraw an id. Events already prepared on it stay valid to
  // free, but sending them fails with code 2.
  if (GPOINTER_TO_UINT(g_hash_table_lookup(declarations, GUINT_TO_POINTER(id))) == producer->number) {
    g_hash_table_remove(declarations, GUINT_TO_POINTER(id));
    g_hash_table_remove(topics, GUINT_TO_POINTER(id));
  }
  mutex.unlock();
}

void event_producer_free(EventProducer *producer) {
  g_autofree gchar *who = name(producer);
  note(g_strdup_printf("free %s", who));
  if (producer == nullptr)
    return;
  mutex.lock();
  --live_producers;
  mutex.unlock();
  g_free(producer);
}

gchar **event_producer_stub_take_journal(void) {
  mutex.lock();
  ensure();
  GPtrArray *taken = journal;
  journal = g_ptr_array_new_with_free_func(g_free);
  mutex.unlock();
  // Needs no lock: after the swap this thread alone holds the old array. An empty journal yields a
  // vector with just the NULL terminator.
  g_ptr_array_add(taken, nullptr);
  return reinterpret_cast<gchar **>(g_ptr_array_free(taken, FALSE));
}

// Replaces an earlier setting for the same call; skip 0 makes the very next call fail.
void event_producer_stub_fail(const gchar *call, guint skip) {
  mutex.lock();
  ensure();
  g_hash_table_replace(failures, g_strdup(call), GUINT_TO_POINTER(skip + 1));
  mutex.unlock();
}

void event_producer_stub_set_delay(const gchar *call, gulong usec) {
  mutex.lock();
  ensure();
  g_hash_table_replace(delays, g_strdup(call), GSIZE_TO_POINTER(usec));
  mutex.unlock();
}

guint event_producer_stub_number(const EventProducer *producer) { return producer != nullptr ? producer->number : 0; }

guint event_producer_stub_live_producers(void) {
  mutex.lock();
  guint n = live_producers;
  mutex.unlock();
  return n;
}

guint event_producer_stub_live_declarations(void) {
  mutex.lock();
  ensure();
  guint n = g_hash_table_size(declarations);
  mutex.unlock();
  return n;
}

guint event_producer_stub_live_events(void) {
  mutex.lock();
  guint n = live_events;
  mutex.unlock();
  return n;
}

// Leaves the journal, declarations, live counts and numbering as they are.
void event_producer_stub_reset(void) {
  mutex.lock();
  ensure();
  g_hash_table_remove_all(failures);
  g_hash_table_remove_all(delays);
  mutex.unlock();
}

} // extern "C"
