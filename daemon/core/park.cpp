// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/park.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/config_keys.h"
#include "core/event_loop.h"
#include "core/mutex.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "core/park_entry.h"
#include "core/reply_faults.h"
#include "core/soap_io.h"
#include "security/user_store.h"

namespace kivd::core {
namespace {

// Counts the Parked objects alive, whether or not they hold a share.
std::atomic<size_t> count{0};

// The requests parked now, by the share they take.
struct Shares {
  Mutex mutex;
  // These limits hold until set_shares() is called.
  share_counts counted KIVD_GUARDED_BY(mutex){share_out(1024, 256)};

  // The total and the shares of a user and an address are at least 1, so small limits still let
  // one request park. The reserve has no such floor and is 0 when the total is below its divisor.
  static park_shares share_out(unsigned max_connections, unsigned max_per_address) {
    constexpr auto share = config_keys::value<unsigned>("parked_share_divisor");
    constexpr auto reserve = config_keys::value<size_t>("parked_reserve_divisor");
    constexpr auto user = config_keys::value<size_t>("parked_user_divisor");
    constexpr auto address = config_keys::value<unsigned>("parked_address_divisor");
    size_t total = std::max(1u, max_connections / share);
    return {total, total / reserve, std::max<size_t>(1, total / user), std::max<size_t>(1, max_per_address / address)};
  }
  // A share is given back under the same three values it was taken with, so they must not change
  // while the request is counted. That is why the administrator flag is stored when parking and
  // not looked up again.
  static share_holder holder_of(const Parked &p) { return {p.user, p.address, p.administrator}; }
  // Takes p's share; false when it is taken already.
  bool take(const Parked &p) {
    MutexLock lock(mutex);
    return counted.take(holder_of(p));
  }
  void give_back(const Parked &p) {
    MutexLock lock(mutex);
    counted.give_back(holder_of(p));
  }
};
Shares &shares_now() {
  static Shares s;
  return s;
}

bool is_administrator(const std::string &user) {
  users::Store *store = users::device_store();
  if (store == nullptr || user.empty())
    return false;
  // The snapshot has to be held while u, which points into it, is read.
  std::shared_ptr<const users::Set> set = store->snapshot();
  const users::User *u = set->find(user);
  return u != nullptr && u->level == policy::user_level::administrator;
}

// The requests parked on each key. An entry leaves it when it is completed
// or dropped.
struct Registry {
  Mutex mutex;
  std::unordered_multimap<std::string, std::shared_ptr<Parked>> by_key KIVD_GUARDED_BY(mutex);

  // Several requests can wait on one key, so the entry is found by its address. Does nothing when
  // p is no longer there.
  void remove(Parked &p) KIVD_REQUIRES(mutex) {
    auto [first, last] = by_key.equal_range(p.key);
    for (auto it = first; it != last; ++it)
      if (it->second.get() == &p) {
        by_key.erase(it);
        return;
      }
  }
};
Registry &registry() {
  static Registry r;
  return r;
}

// Carries the request from park(), called inside the operation, to take() on the same thread.
// There is room for one at a time.
thread_local std::shared_ptr<Parked> parked_here;

} // namespace

Parked::Parked() { count++; }
// This can run with the registry's mutex held, when an erase drops the last reference. It then
// takes the shares' mutex, so code that holds the shares' mutex must not lock the registry.
Parked::~Parked() {
  if (counted)
    shares_now().give_back(*this);
  count--;
}

// Parking is reported by SOAP_STOP. SOAP_OK means that no share was free and nothing was parked,
// with soap->error left alone; SOAP_FAULT means that there is no resume function or that this
// thread already has a request waiting to be taken.
int park(struct soap *soap, std::string key, gint64 deadline, resume_fn resume, bool resume_blocks) {
  if (parked_here != nullptr || resume == nullptr)
    return soap->error = SOAP_FAULT;
  auto p = std::make_shared<Parked>();
  const auto *user = static_cast<const char *>(kiv_get_wssecurity_userdata(soap));
  p->user = user != nullptr ? user : "";
  p->address = soap->host;
  p->administrator = is_administrator(p->user);
  if (!shares_now().take(*p))
    return SOAP_OK;
  // Set only once the share is taken, so that the destructor of a refused request gives nothing
  // back.
  p->counted = true;
  p->key = std::move(key);
  p->deadline = deadline;
  p->resume = std::move(resume);
  p->resume_blocks = resume_blocks;
  // What the answer needs is copied out of the context, and parking::resume() puts it into the one
  // it is given.
  p->version = soap->version;
  p->keep_alive = soap->keep_alive != 0;
  p->peer = soap->host;
  if (const char *scheme = kiv_get_wsscheme_addr_userdata(soap); scheme != nullptr)
    p->scheme_address = scheme;
  {
    Registry &r = registry();
    MutexLock lock(r.mutex);
    // From here on complete() can find the request, even before a loop has attached to it, so its
    // fields must be filled in by now.
    r.by_key.emplace(p->key, p);
  }
  parked_here = std::move(p);
  // Past the operation, the generated code writes nothing for this.
  return soap->error = SOAP_STOP;
}

// Returns how many requests waited on the key, including those not yet attached: with three
// waiting, one of them without a loop, two are posted and 3 is returned.
size_t complete(std::string_view key) {
  std::vector<std::shared_ptr<Parked>> ready;
  size_t n = 0;
  {
    Registry &r = registry();
    MutexLock lock(r.mutex);
    auto [first, last] = r.by_key.equal_range(std::string(key));
    for (auto it = first; it != last; ++it) {
      it->second->now = Parked::state::event;
      // One not yet taken over by its loop is resumed when it is.
      if (it->second->loop != nullptr)
        ready.push_back(it->second);
    }
    n = static_cast<size_t>(std::distance(first, last));
    r.by_key.erase(first, last);
  }
  // Posted after the registry's mutex is released, so that no loop is called with it held.
  for (std::shared_ptr<Parked> &p : ready) {
    Loop *loop = p->loop;
    loop->post_resume(std::move(p));
  }
  return n;
}

size_t parked() { return count.load(); }

void set_shares(unsigned max_connections, unsigned max_per_address) {
  Shares &s = shares_now();
  MutexLock lock(s.mutex);
  s.counted.set_limits(Shares::share_out(max_connections, max_per_address));
}

park_shares shares() {
  Shares &s = shares_now();
  MutexLock lock(s.mutex);
  return s.counted.limits();
}

// put may run twice, once to count and once to write, and must produce the same output both times
// or the announced length would be wrong. Each chain stops at the first step that fails.
int send_response(struct soap *ctx, const std::function<void(struct soap *)> &serialize,
                  const std::function<int(struct soap *)> &put) {
  ctx->encodingStyle = nullptr;
  soap_serializeheader(ctx);
  serialize(ctx);
  if (soap_begin_count(ctx))
    return ctx->error;
  // A counting pass, when the context does not store the answer whole.
  if ((ctx->mode & SOAP_IO_LENGTH) != 0 &&
      (soap_envelope_begin_out(ctx) || soap_putheader(ctx) || soap_body_begin_out(ctx) || put(ctx) ||
       soap_body_end_out(ctx) || soap_envelope_end_out(ctx)))
    return ctx->error;
  if (soap_end_count(ctx) || soap_response(ctx, SOAP_OK) || soap_envelope_begin_out(ctx) || soap_putheader(ctx) ||
      soap_body_begin_out(ctx) || put(ctx) || soap_body_end_out(ctx) || soap_envelope_end_out(ctx) || soap_end_send(ctx))
    return ctx->error;
  return SOAP_OK;
}

namespace parking {

std::shared_ptr<Parked> take() { return std::exchange(parked_here, nullptr); }

bool pending() { return parked_here != nullptr; }

void clear() {
  std::shared_ptr<Parked> p = take();
  if (p != nullptr)
    drop(*p);
}

// Setting the loop and reading the state under one lock means no event is lost: either complete()
// sees the loop and posts the request, or the caller gets the event state back and has to resume
// it itself.
Parked::state attach(const std::shared_ptr<Parked> &p, Loop *loop, uint64_t connection) {
  Registry &r = registry();
  MutexLock lock(r.mutex);
  p->loop = loop;
  p->connection = connection;
  return p->now;
}

bool expire(Parked &p) {
  Registry &r = registry();
  MutexLock lock(r.mutex);
  // An event that came first wins: the request has left the registry already, and false tells the
  // caller not to resume it for the deadline.
  if (p.now != Parked::state::parked)
    return false;
  p.now = Parked::state::deadline;
  r.remove(p);
  return true;
}

// The caller must hold a reference of its own, because p is still written to after the registry
// has let go of it.
void drop(Parked &p) {
  Registry &r = registry();
  MutexLock lock(r.mutex);
  // In any other state the entry has been erased already.
  if (p.now == Parked::state::parked)
    r.remove(p);
  p.now = Parked::state::dropped;
}

void resume(struct soap *ctx, Parked &p, std::string &out) {
  static const std::string no_input;
  soap_io::begin(no_input, out, p.keep_alive);
  ctx->error = SOAP_OK;
  ctx->header = nullptr;
  ctx->fault = nullptr;
  ctx->version = static_cast<short>(p.version);
  ctx->keep_alive = p.keep_alive ? 1 : 0;
  g_strlcpy(ctx->host, p.peer.c_str(), sizeof ctx->host);
  kiv_create_soap_userdata(ctx);
  if (!p.scheme_address.empty())
    kiv_set_wsscheme_addr_userdata(ctx, g_strdup(p.scheme_address.c_str()));
  wake why = p.now == Parked::state::event ? wake::event : wake::deadline;
  // Remembered to see whether the resume function wrote anything. A fault is sent only if it did
  // not, as it would otherwise land behind a partly written answer.
  size_t before = out.size();
  int rc = p.resume(ctx, why);
  if (rc != SOAP_OK && out.size() == before) {
    // The header, if any, is the one resume set for its answer.
    ctx->error = rc;
    // With SOAP_FAULT the fault set by the resume function is sent as it is; another code is first
    // turned into one.
    if (rc != SOAP_FAULT)
      reply::from_gsoap_error(ctx);
    soap_send_fault(ctx);
  }
  kiv_free_soap_userdata(ctx);
  // gSOAP wants soap_destroy before soap_end: the first deletes the managed C++ objects, the
  // second frees the remaining data.
  soap_destroy(ctx);
  soap_end(ctx);
  soap_io::end();
  // The resume function and what it holds go with the request.
  p.resume = nullptr;
}

} // namespace parking
} // namespace kivd::core
