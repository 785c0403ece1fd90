/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated camera: the device's D-Bus services on a bus of one's choice,
// served from a thread and main context of their own, over a connection of
// their own. Every method call is recorded, and faults can be injected per
// method for every service.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <typeindex>
#include <vector>

#include "common/gobject_holder.h"
#include "common/holders.h"
#include "parameter_store.h"

namespace kivemu {

class Camera;

// A GVariant reference, released with the holder.
using VariantPtr = kiv::variant_unique;
// A new reference (sinking a floating value) in a holder.
VariantPtr hold(GVariant *v);
// Takes over a floating or owned reference into a holder.
VariantPtr take(GVariant *v);

// Sets *error to a D-Bus error that the framework answers with this name
// and message.
void set_dbus_error(GError **error, const char *name, const char *message);

// One incoming method call as a service sees it.
struct MethodCall {
  const std::string &object_path;
  const std::string &interface;
  const std::string &method;
  GVariant *args; // the argument tuple (borrowed)
};

// What a service implements. The framework owns the bus name, registers the
// interface description at every object path, records calls, applies injected
// faults and routes "org.freedesktop.DBus.Properties" calls to
// get_property/set_property. Handlers run on the emulator's thread.
class Service {
public:
  virtual ~Service() = default;
  virtual const char *bus_name() const = 0;
  virtual std::vector<std::string> object_paths() const = 0;
  // A <node> document with the interfaces served at each object path.
  virtual const char *node_xml() const = 0;
  // The reply tuple (a floating or owned reference; nullptr for an empty
  // reply), or nullptr with *error set.
  virtual GVariant *call_method(const MethodCall &call, GError **error) = 0;
  // Takes a call to answer later from any thread (the invocation's
  // reference is then the service's, given up by answering); false leaves
  // it to call_method. A service that takes calls answers every one before
  // it is destroyed.
  virtual bool take_call(const MethodCall &, GDBusMethodInvocation *) { return false; }
  // A property's value (not boxed; a floating or owned reference), or
  // nullptr with *error set. GDBus has
  // already checked that the property exists and is readable.
  virtual GVariant *get_property(const std::string &object_path, const std::string &interface,
                                 const std::string &property, GError **error);
  // Stores a property (GDBus has checked that it exists, is writable and
  // has the declared type); false with *error set when refused.
  virtual bool set_property(const std::string &object_path, const std::string &interface, const std::string &property,
                            GVariant *value, GError **error);
};

// One recorded method call.
struct Call {
  std::string sender; // the caller's unique name
  std::string bus_name;
  std::string object_path;
  std::string interface;
  std::string method;
  std::string args; // the argument tuple as g_variant_print writes it, without types
};

// A fault to answer a method with instead of the service's own reply.
struct Fault {
  enum class Kind { Error, NoReply, Reply };
  Kind kind = Kind::Error;
  std::string error_name;
  std::string error_message;
  std::shared_ptr<GVariant> body; // Kind::Reply: the tuple sent as is
  int times = -1;                 // how many calls it answers; -1 for all

  // A D-Bus error with this name.
  static Fault error(std::string name, std::string message = "Injected failure");
  // The call is never answered (the caller runs into its time-out).
  static Fault no_reply();
  // This tuple is sent as the reply, whatever the method declares.
  static Fault reply(GVariant *tuple);
  // Only the next n calls are answered with the fault.
  Fault once(int n = 1) &&;
};

// The services of the emulated camera, in the one list that names them all.
std::vector<std::unique_ptr<Service>> make_services(Camera &camera);
// The factory of each service, one file each; make_services lists them.
std::unique_ptr<Service> make_parameter_service(Camera &camera);
std::unique_ptr<Service> make_io_control_service(Camera &camera);
std::unique_ptr<Service> make_legacy_io_service(Camera &camera);
std::unique_ptr<Service> make_storage_service(Camera &camera);
std::unique_ptr<Service> make_lens_selection_service(Camera &camera);
std::unique_ptr<Service> make_system_operations_service(Camera &camera);
std::unique_ptr<Service> make_event_service(Camera &camera);
std::unique_ptr<Service> make_ptz_service(Camera &camera);
std::unique_ptr<Service> make_imaging_service(Camera &camera);
std::unique_ptr<Service> make_stream_control_service(Camera &camera);

class Camera {
public:
  struct Options {
    std::string bus_address; // the bus to serve on
    std::string data_file;   // the parameter key file
    // Services served besides the camera's own (test doubles).
    std::function<std::vector<std::unique_ptr<Service>>(Camera &)> extra_services;
    // Whether calls are recorded from the start (tests read them); a
    // long-running camera records none, since the record only grows.
    bool record_calls = true;
  };

  // Loads the data, connects and serves every service; nullptr with *error
  // set when any step fails.
  static std::unique_ptr<Camera> start(const Options &options, std::string *error);
  Camera(const Camera &) = delete;
  Camera &operator=(const Camera &) = delete;
  // Withdraws every service, answers held calls with an error and stops the thread.
  ~Camera();

  ParameterStore &parameters() { return parameters_; }
  GDBusConnection *connection() const { return connection_.get(); }
  GMainContext *context() const { return context_.get(); }
  // Runs fn on the emulator's thread and waits for it.
  void run_sync(const std::function<void()> &fn);

  // Calls recorded so far, in order (all, or those of one method).
  std::vector<Call> calls() const;
  std::vector<Call> calls(const std::string &method) const;
  void clear_calls();
  // Recording is on from the start unless Options::record_calls is false;
  // long runs (benchmarks) may turn it off.
  void set_recording(bool on);

  // Answers method (of every service, or of the service owning bus_name)
  // with the fault until cleared or used up.
  void inject(const std::string &method, Fault fault, const std::string &bus_name = {});
  void clear_faults();

  // Withdraws a service from the bus (name released, objects unregistered)
  // or serves it again. False when no such service or the bus refused.
  bool set_present(const std::string &bus_name, bool present);

  // What this camera's services share, one T each (made on first use,
  // dropped with the camera): how one service reaches another of the same
  // camera, as the streams reach its PTZ heads. Safe from any thread.
  template <typename T>
  std::shared_ptr<T> shared() {
    std::lock_guard lock(shared_mutex_);
    std::shared_ptr<void> &p = shared_[std::type_index(typeid(T))];
    if (!p)
      p = std::make_shared<T>();
    return std::static_pointer_cast<T>(p);
  }

private:
  struct Served;
  Camera();
  static gpointer thread_main(gpointer self);
  bool setup(const Options &options, std::string *error);
  bool publish(Served &s, std::string *error);
  void withdraw(Served &s);
  void handle(Served &s, GDBusMethodInvocation *invocation);
  bool take_fault(const std::string &bus_name, const std::string &method, Fault *out);
  void answer(Served &s, GDBusMethodInvocation *invocation, const Call &call);
  static void on_method_call(GDBusConnection *, const gchar *sender, const gchar *object_path,
                             const gchar *interface_name, const gchar *method_name, GVariant *parameters,
                             GDBusMethodInvocation *invocation, gpointer user_data);

  ParameterStore parameters_;
  kiv::main_context_unique context_;
  kiv::main_loop_unique loop_;
  GThread *thread_ = nullptr; // joined by the destructor
  kiv::gobject_unique<GDBusConnection> connection_;
  std::mutex shared_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> shared_;
  std::vector<std::unique_ptr<Served>> served_;

  mutable std::mutex mutex_; // guards calls_, faults_ and held_
  std::vector<Call> calls_;
  bool recording_ = true;
  std::multimap<std::pair<std::string, std::string>, Fault> faults_;
  std::vector<GDBusMethodInvocation *> held_;
};

} // namespace kivemu
