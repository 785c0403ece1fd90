// SPDX-License-Identifier: LGPL-2.1-or-later
// Media profile and configuration change events. The producer and the two
// declarations are made when the library is loaded and withdrawn when it is
// unloaded; a sender first makes whatever is missing.
#include "kivutil.h"

#include <atomic>
#include <event_producer.h>

#include "common/holders.h"
#include "common/log.h"

extern "C" {
KIV_EXPORT kiv_media_events events = {nullptr, 0, 0};
}

namespace {

constexpr const char producer_name[] = "onvif_tr2_events";
constexpr const char profile_topic[] = "tns1.Media.ProfileChanged";
constexpr const char configuration_topic[] = "tns1.Media.ConfigurationChanged";
// The type code that every declared key carries.
constexpr int key_type = 4;

gsize init_done = 0;
gsize clean_done = 0;

// Serialises every change of `events`, so that senders running at once on a
// torn-down record make one producer and one declaration per topic.
GMutex events_lock;

// Sends that hold the producer and an id of the record outside events_lock.
// The clean step waits, with events_lock held, until none is left, so that
// nothing it frees is still in use; later senders see the torn-down record.
// An atomic, being trivially destructible, still works when the unload
// destructor runs after the static destructors.
std::atomic<unsigned> sends_in_progress{0};

EventProducer *producer() { return static_cast<EventProducer *>(events.producer); }

// Makes what is missing of the producer and the declarations; events_lock held.
gboolean declare_media_events() {
  if (events.producer == nullptr) {
    events.producer = event_producer_new(producer_name);
    if (events.producer == nullptr) {
      KIV_WARNING("%sFailed to create event producer");
      return FALSE;
    }
  }
  if (events.profile_changed_id == 0) {
    events.profile_changed_id = event_producer_register(producer(), profile_topic, "Token", "", key_type, nullptr);
    if (events.profile_changed_id == 0) {
      KIV_WARNING("%sFailed to register event producer for %s event", profile_topic);
      KIV_WARNING("%sFailed to declare event tns1.Media.ProfileChanged");
      return FALSE;
    }
  }
  if (events.configuration_changed_id == 0) {
    events.configuration_changed_id =
        event_producer_register(producer(), configuration_topic, "Token", "", key_type, "Type", "", key_type, nullptr);
    if (events.configuration_changed_id == 0) {
      KIV_WARNING("%sFailed to register event producer for %s event", configuration_topic);
      KIV_WARNING("%sFailed to declare event tns1.Media.ConfigurationChanged");
      return FALSE;
    }
  }
  return TRUE;
}

struct KeyValue {
  const gchar *key;
  const gchar *value;
};

template <size_t N>
gboolean send_media_event(EventProducer *p, const char *topic, guint32 id, const KeyValue (&pairs)[N]) {
  Event *event = event_producer_prepare_event(p, id);
  if (event == nullptr) {
    KIV_WARNING("%sFailed to prepare event for %s with decalaration id %d", topic, static_cast<int>(id));
    return FALSE;
  }
  gboolean result = TRUE;
  for (const KeyValue &kv : pairs) {
    if (!event_set_value(event, kv.key, kv.value)) {
      KIV_WARNING("%sFailed to set event value (%s=%s) for %s", kv.key, kiv::log_text(kv.value).c_str(), topic);
      result = FALSE;
      break;
    }
  }
  if (result) {
    GError *error = nullptr;
    result = event_producer_send_event(p, event, &error);
    if (!result)
      KIV_WARNING("%sFailed to send event %s. %s", topic, error != nullptr ? error->message : "");
    g_clear_error(&error);
  }
  event_free(event);
  return result;
}

// One send: declares what is missing, then holds what the record holds
// (the producer and one declaration id) until the send is done.
class HeldDeclaration {
public:
  explicit HeldDeclaration(guint32 kiv_media_events::*member) {
    kiv::mutex_guard lock(&events_lock);
    declare_media_events();
    producer_ = producer();
    id_ = events.*member;
    sends_in_progress.fetch_add(1, std::memory_order_relaxed);
  }
  ~HeldDeclaration() {
    if (sends_in_progress.fetch_sub(1, std::memory_order_release) == 1)
      sends_in_progress.notify_all();
  }
  HeldDeclaration(const HeldDeclaration &) = delete;
  HeldDeclaration &operator=(const HeldDeclaration &) = delete;

  EventProducer *producer_handle() const { return producer_; }
  guint32 id() const { return id_; }

private:
  EventProducer *producer_;
  guint32 id_;
};

// Waits until no send holds the record; events_lock held, so no new one starts.
void wait_for_sends() {
  for (unsigned n; (n = sends_in_progress.load(std::memory_order_acquire)) != 0;)
    sends_in_progress.wait(n, std::memory_order_acquire);
}

} // namespace

extern "C" {

KIV_EXPORT gboolean kiv_send_profile_changed_event(const gchar *token) noexcept {
  HeldDeclaration held(&kiv_media_events::profile_changed_id);
  const KeyValue pairs[] = {{"Token", token}};
  return send_media_event(held.producer_handle(), profile_topic, held.id(), pairs);
}

KIV_EXPORT gboolean kiv_send_configuration_changed_event(const gchar *token, const gchar *type) noexcept {
  HeldDeclaration held(&kiv_media_events::configuration_changed_id);
  const KeyValue pairs[] = {{"Token", token}, {"Type", type}};
  return send_media_event(held.producer_handle(), configuration_topic, held.id(), pairs);
}

KIV_EXPORT void media_event_declarations_init(void) noexcept {
  if (!g_once_init_enter(&init_done))
    return;
  {
    // Only what is missing is made: a sender may already have declared the
    // events while the library was torn down, and those are kept.
    kiv::mutex_guard lock(&events_lock);
    declare_media_events();
  }
  g_atomic_pointer_set(&clean_done, 0);
  g_once_init_leave(&init_done, 1);
}

KIV_EXPORT void media_event_declarations_clean(void) noexcept {
  if (!g_once_init_enter(&clean_done))
    return;
  {
    kiv::mutex_guard lock(&events_lock);
    wait_for_sends();
    event_producer_undeclare(producer(), events.profile_changed_id);
    events.profile_changed_id = 0;
    event_producer_undeclare(producer(), events.configuration_changed_id);
    events.configuration_changed_id = 0;
    event_producer_free(producer());
    events.producer = nullptr;
  }
  g_atomic_pointer_set(&init_done, 0);
  g_once_init_leave(&clean_done, 1);
}

} // extern "C"

namespace {
// Declared when the library is loaded, withdrawn when it is unloaded.
__attribute__((constructor)) void load_media_events() { media_event_declarations_init(); }
__attribute__((destructor)) void unload_media_events() { media_event_declarations_clean(); }
} // namespace
