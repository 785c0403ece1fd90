// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera.h"

#include <condition_variable>

#include "common/dbus_peers.h"

namespace kivemu {

namespace {
namespace properties = kiv::peers::properties;
} // namespace

// Serves a set of D-Bus services on a chosen bus from a dedicated thread, with recording and fault
// injection in front of each. Camera::start loads the parameters, starts the thread and, through
// run_sync, connects and publishes the services there. An incoming call goes from on_method_call
// to answer, which records it, applies a matching fault, and otherwise routes it to the property
// handlers, take_call or call_method. mutex_ guards the call record, faults and held invocations.
// The destructor withdraws the services and closes the connection on that same thread before
// joining it and freeing the context.
VariantPtr hold(GVariant *v) { return VariantPtr(v != nullptr ? g_variant_ref_sink(v) : nullptr); }

// Unlike hold, adds no reference when the value is already owned; a floating one is sunk. That
// fits handler results, which may be either.
VariantPtr take(GVariant *v) { return VariantPtr(v != nullptr ? g_variant_take_ref(v) : nullptr); }

// Leaves an error that is already set alone, so the first failure wins. GDBus encodes the name in
// the message, from which answer() extracts it again.
void set_dbus_error(GError **error, const char *name, const char *message) {
  if (error != nullptr && *error == nullptr)
    *error = g_dbus_error_new_for_dbus_error(name, message);
}

GVariant *Service::get_property(const std::string &, const std::string &, const std::string &property, GError **error) {
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "Property %s is not served", property.c_str());
  return nullptr;
}

bool Service::set_property(const std::string &, const std::string &, const std::string &property, GVariant *,
                           GError **error) {
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "Property %s cannot be set", property.c_str());
  return false;
}

Fault Fault::error(std::string name, std::string message) {
  Fault f;
  f.kind = Kind::Error;
  f.error_name = std::move(name);
  f.error_message = std::move(message);
  return f;
}

Fault Fault::no_reply() {
  Fault f;
  f.kind = Kind::NoReply;
  return f;
}

Fault Fault::reply(GVariant *tuple) {
  Fault f;
  f.kind = Kind::Reply;
  f.body = std::shared_ptr<GVariant>(g_variant_ref_sink(tuple), g_variant_unref);
  return f;
}

Fault Fault::once(int n) && {
  times = n;
  return std::move(*this);
}

// A service with its bus state.
struct Camera::Served {
  Camera *camera;
  std::unique_ptr<Service> service;
  GDBusNodeInfo *node = nullptr;
  std::vector<guint> registrations;
  bool present = false;
  ~Served() {
    if (node != nullptr)
      g_dbus_node_info_unref(node);
  }
};

Camera::Camera() = default;

std::unique_ptr<Camera> Camera::start(const Options &options, std::string *error) {
  std::unique_ptr<Camera> camera(new Camera());
  if (!camera->setup(options, error))
    return nullptr;
  return camera;
}

gpointer Camera::thread_main(gpointer data) {
  auto *self = static_cast<Camera *>(data);
  // GDBus delivers method calls to the context that is thread-default at registration, so this
  // push, together with publishing inside run_sync, is what brings them onto this thread.
  g_main_context_push_thread_default(self->context_.get());
  g_main_loop_run(self->loop_.get());
  g_main_context_pop_thread_default(self->context_.get());
  return nullptr;
}

// On the emulator's thread g_main_context_invoke runs the job at once, so nested use does not
// deadlock; from elsewhere it is queued and the caller blocks until the loop has run it.
void Camera::run_sync(const std::function<void()> &fn) {
  struct Job {
    const std::function<void()> *fn;
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
  } job;
  job.fn = &fn;
  g_main_context_invoke(
      context_.get(),
      [](gpointer data) -> gboolean {
        auto *j = static_cast<Job *>(data);
        (*j->fn)();
        // Notifying under the lock keeps the job, which lives on the waiter's stack, alive until
        // notify_all has returned: the waiter cannot leave wait without this mutex.
        std::lock_guard lock(j->mutex);
        j->done = true;
        j->cond.notify_all();
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock lock(job.mutex);
  job.cond.wait(lock, [&] { return job.done; });
}

// error must point to a string, since each failure assigns through it. A failure leaves what was
// already built in place, for the destructor to take down.
bool Camera::setup(const Options &options, std::string *error) {
  recording_ = options.record_calls;
  g_autoptr(GError) local = nullptr;
  if (!parameters_.load(options.data_file, &local)) {
    *error = "cannot load " + options.data_file + ": " + local->message;
    return false;
  }
  context_.reset(g_main_context_new());
  loop_.reset(g_main_loop_new(context_.get(), FALSE));
  thread_ = g_thread_new("kiv-emulator", thread_main, this);

  bool ok = false;
  run_sync([&] {
    g_autoptr(GError) e = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        options.bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e));
    if (!connection_) {
      *error = std::string("cannot connect to ") + options.bus_address + ": " + e->message;
      return;
    }
    std::vector<std::unique_ptr<Service>> services = make_services(*this);
    if (options.extra_services)
      for (auto &extra : options.extra_services(*this))
        services.push_back(std::move(extra));
    for (auto &service : services) {
      auto s = std::make_unique<Served>();
      s->camera = this;
      s->service = std::move(service);
      s->node = g_dbus_node_info_new_for_xml(s->service->node_xml(), &e);
      if (s->node == nullptr) {
        *error = std::string("bad interface description of ") + s->service->bus_name() + ": " + e->message;
        return;
      }
      // Stored before publishing: registrations keep a pointer to the Served object, which stays
      // put as the vector grows because only the unique_ptr moves.
      served_.push_back(std::move(s));
      if (!publish(*served_.back(), error))
        return;
    }
    ok = true;
  });
  return ok;
}

bool Camera::publish(Served &s, std::string *error) {
  // With null property handlers, GDBus passes Get, Set and GetAll to on_method_call as calls on
  // the Properties interface, so they too are recorded and can be faulted.
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  g_autoptr(GError) e = nullptr;
  for (const std::string &path : s.service->object_paths()) {
    for (GDBusInterfaceInfo **iface = s.node->interfaces; iface != nullptr && *iface != nullptr; ++iface) {
      guint id = g_dbus_connection_register_object(connection_.get(), path.c_str(), *iface, &vtable, &s, nullptr, &e);
      if (id == 0) {
        *error = "cannot register " + path + ": " + e->message;
        withdraw(s);
        return false;
      }
      s.registrations.push_back(id);
    }
  }
  namespace bus = kiv::peers::bus;
  // The name is requested only after all objects are registered, so a client that waits for the
  // name finds them in place.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_.get(), bus::name, bus::object_path, bus::interface, bus::request_name,
      g_variant_new("(su)", s.service->bus_name(), static_cast<guint32>(G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE)),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kiv::peers::default_timeout_ms, nullptr, &e);
  guint32 result = 0;
  if (reply != nullptr)
    g_variant_get(reply, "(u)", &result);
  // result stays 0 when the call itself fails. A name that another connection owns is a successful
  // call with a different result, so e is null then and the message carries no reason.
  if (result != bus::request_name_primary_owner) {
    *error = std::string("cannot own ") + s.service->bus_name() + (e != nullptr ? std::string(": ") + e->message : "");
    withdraw(s);
    return false;
  }
  s.present = true;
  return true;
}

// Also undoes a publish that stopped halfway: present is still false then, so only the objects
// registered so far are removed and no name is released.
void Camera::withdraw(Served &s) {
  for (guint id : s.registrations)
    g_dbus_connection_unregister_object(connection_.get(), id);
  s.registrations.clear();
  if (s.present) {
    namespace bus = kiv::peers::bus;
    VariantPtr reply(g_dbus_connection_call_sync(connection_.get(), bus::name, bus::object_path, bus::interface,
                                                 bus::release_name, g_variant_new("(s)", s.service->bus_name()),
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                                 kiv::peers::default_timeout_ms, nullptr, nullptr));
    s.present = false;
  }
}

// Returns true without touching the bus when the state already matches; an unknown name leaves ok
// false.
bool Camera::set_present(const std::string &bus_name, bool present) {
  bool ok = false;
  run_sync([&] {
    for (auto &s : served_) {
      if (bus_name != s->service->bus_name())
        continue;
      if (present == s->present) {
        ok = true;
      } else if (present) {
        std::string error;
        ok = publish(*s, &error);
      } else {
        withdraw(*s);
        ok = true;
      }
    }
  });
  return ok;
}

Camera::~Camera() {
  if (thread_ != nullptr) {
    run_sync([this] {
      std::vector<GDBusMethodInvocation *> held;
      {
        std::lock_guard lock(mutex_);
        held.swap(held_);
      }
      for (GDBusMethodInvocation *invocation : held)
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NoReply",
                                                   "The emulated camera stopped");
      if (connection_) {
        for (auto &s : served_)
          withdraw(*s);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        connection_.reset();
      }
      g_main_loop_quit(loop_.get());
    });
    g_thread_join(thread_);
    // Deliver what the closed connection still queued here.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
  }
  // Services go before the context because they may still have timers on it, as the event service
  // does for relay sequences.
  served_.clear();
  loop_.reset();
  context_.reset();
}

std::vector<Call> Camera::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<Call> Camera::calls(const std::string &method) const {
  std::lock_guard lock(mutex_);
  std::vector<Call> out;
  for (const Call &c : calls_)
    if (c.method == method)
      out.push_back(c);
  return out;
}

void Camera::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void Camera::set_recording(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

void Camera::inject(const std::string &method, Fault fault, const std::string &bus_name) {
  std::lock_guard lock(mutex_);
  // faults_ is a multimap, where emplace alone would put a second fault beside the first; erasing
  // makes the newest one replace it.
  faults_.erase({bus_name, method});
  faults_.emplace(std::make_pair(bus_name, method), std::move(fault));
}

void Camera::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// Looks for a fault bound to this service first, then for one under the empty bus name, which
// matches every service. Only the method name counts, not its interface.
bool Camera::take_fault(const std::string &bus_name, const std::string &method, Fault *out) {
  std::lock_guard lock(mutex_);
  for (const auto &key : {std::make_pair(bus_name, method), std::make_pair(std::string(), method)}) {
    auto it = faults_.find(key);
    if (it == faults_.end())
      continue;
    *out = it->second;
    // With times 2 the first call leaves 1 and the second reaches 0 and removes the entry; -1 is
    // never counted down. out was filled first because the entry may go here.
    if (it->second.times > 0 && --it->second.times == 0)
      faults_.erase(it);
    return true;
  }
  return false;
}

void Camera::on_method_call(GDBusConnection *, const gchar *sender, const gchar *object_path,
                            const gchar *interface_name, const gchar *method_name, GVariant *parameters,
                            GDBusMethodInvocation *invocation, gpointer user_data) {
  auto *s = static_cast<Served *>(user_data);
  g_autofree gchar *args = g_variant_print(parameters, FALSE);
  Call call{sender != nullptr ? sender : "", s->service->bus_name(), object_path, interface_name, method_name, args};
  s->camera->answer(*s, invocation, call);
}

void Camera::answer(Served &s, GDBusMethodInvocation *invocation, const Call &call) {
  {
    // The block releases mutex_ before take_fault, which locks it again. Recording comes first, so
    // calls answered by a fault are recorded too.
    std::lock_guard lock(mutex_);
    if (recording_)
      calls_.push_back(call);
  }
  Fault fault;
  if (take_fault(call.bus_name, call.method, &fault)) {
    switch (fault.kind) {
    case Fault::Kind::Error:
      g_dbus_method_invocation_return_dbus_error(invocation, fault.error_name.c_str(), fault.error_message.c_str());
      return;
    case Fault::Kind::NoReply: {
      std::lock_guard lock(mutex_);
      // Kept unanswered until the destructor returns an error for it; clear_faults does not
      // release it.
      held_.push_back(invocation);
      return;
    }
    case Fault::Kind::Reply: {
      // Sent as a raw message: GDBus would check the declared reply type.
      g_autoptr(GDBusMessage) reply = g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(invocation));
      g_dbus_message_set_body(reply, fault.body.get());
      g_dbus_connection_send_message(connection_.get(), reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      // The g_dbus_method_invocation_return functions consume this reference; sending the message
      // directly does not, so it is dropped here.
      g_object_unref(invocation);
      return;
    }
    }
  }

  GVariant *args = g_dbus_method_invocation_get_parameters(invocation);
  g_autoptr(GError) error = nullptr;
  GVariant *reply = nullptr;
  if (call.interface == properties::interface) {
    const gchar *iface = nullptr;
    const gchar *property = nullptr;
    if (call.method == properties::get) {
      g_variant_get(args, "(&s&s)", &iface, &property);
      if (VariantPtr value = take(s.service->get_property(call.object_path, iface, property, &error)))
        reply = g_variant_new("(v)", value.get());
    } else if (call.method == properties::set) {
      g_autoptr(GVariant) value = nullptr;
      g_variant_get(args, "(&s&sv)", &iface, &property, &value);
      if (s.service->set_property(call.object_path, iface, property, value, &error))
        reply = g_variant_new("()");
    } else if (call.method == properties::get_all) {
      g_variant_get(args, "(&s)", &iface);
      GVariantBuilder all;
      g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
      GDBusInterfaceInfo *info = g_dbus_node_info_lookup_interface(s.node, iface);
      for (GDBusPropertyInfo **p = info != nullptr ? info->properties : nullptr; p != nullptr && *p != nullptr; ++p) {
        if (((*p)->flags & G_DBUS_PROPERTY_INFO_FLAGS_READABLE) == 0)
          continue;
        // One property that fails with an error fails the whole GetAll, and the values gathered so
        // far are discarded.
        VariantPtr value = take(s.service->get_property(call.object_path, iface, (*p)->name, &error));
        if (value == nullptr)
          break;
        g_variant_builder_add(&all, "{sv}", (*p)->name, value.get());
      }
      // g_variant_new consumes the builder; on an error it is never passed on and must be cleared
      // instead.
      if (error == nullptr)
        reply = g_variant_new("(a{sv})", &all);
      else
        g_variant_builder_clear(&all);
    }
  } else {
    MethodCall mc{call.object_path, call.interface, call.method, args};
    // Once taken, the invocation belongs to the service and may already be answered, so nothing
    // here may touch it again.
    if (s.service->take_call(mc, invocation))
      return;
    reply = s.service->call_method(mc, &error);
  }

  VariantPtr owned = take(reply);
  if (error != nullptr) {
    // Errors from set_dbus_error carry their D-Bus name as a prefix of the message. The name is
    // read before the strip removes it, and the caller then gets the plain message.
    if (g_dbus_error_is_remote_error(error)) {
      g_autofree gchar *name = g_dbus_error_get_remote_error(error);
      g_dbus_error_strip_remote_error(error);
      g_dbus_method_invocation_return_dbus_error(invocation, name, error->message);
    } else {
      g_dbus_method_invocation_return_gerror(invocation, error);
    }
    return;
  }
  // A null value is sent as the empty tuple, which is how handlers with nothing to return report
  // success.
  g_dbus_method_invocation_return_value(invocation, owned.get());
}

} // namespace kivemu
