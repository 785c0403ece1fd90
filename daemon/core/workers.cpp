// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/workers.h"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "core/config_keys.h"
#include "core/event_loop.h"
#include "core/http_get.h"
#include "core/soap_io.h"

namespace kivd::core {
namespace {

// Writes what the socket takes of the answer now, without waiting; the
// loop writes the rest.
void write_direct(int fd, Done &done) {
  size_t sent = 0;
  while (sent < done.output.size()) {
    // MSG_NOSIGNAL turns a vanished client into an error return instead of SIGPIPE, and
    // MSG_DONTWAIT keeps a slow one from holding the worker.
    ssize_t n = send(fd, done.output.data() + sent, done.output.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // A full socket is no failure. If it takes 3000 of 5000 bytes, written is set, failed stays
    // false and the last 2000 bytes remain in output.
    done.failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
    break;
  }
  done.written = sent > 0;
  done.output.erase(0, sent);
}

share_limits worker_shares(unsigned count) {
  constexpr auto reserve = config_keys::value<unsigned>("worker_reserve_divisor");
  constexpr auto user = config_keys::value<unsigned>("worker_user_divisor");
  constexpr auto address = config_keys::value<unsigned>("worker_address_divisor");
  return {count, count / reserve, std::max(1u, count / user), std::max(1u, count / address)};
}

} // namespace

Workers::Workers(unsigned count, const serve::Settings &settings)
    : count_(count), settings_(settings), held_(worker_shares(count)) {}

void Workers::start(struct soap *master) {
  master_ = master;
  for (unsigned i = 0; i < count_; i++) {
    contexts_.emplace_back(soap_copy(master));
    soap_io::attach(contexts_.back().get());
  }
  for (kiv::soap_unique &ctx : contexts_) {
    threads_.emplace_back(&Workers::run, this, ctx.get());
    pthread_setname_np(threads_.back().native_handle(), "kivd-worker");
  }
}

void Workers::drain() {
  MutexLock lock(mutex_);
  draining_ = true;
}

void Workers::stop() {
  {
    MutexLock lock(mutex_);
    draining_ = exiting_ = true;
  }
  ready_.notify_all();
  for (std::thread &t : threads_)
    t.join();
  threads_.clear();
  contexts_.clear();
  {
    MutexLock lock(spares_mutex_);
    spares_.clear();
  }
  // Nothing is left when the loops have ended first; a job left here has
  // no loop to take its answer.
  MutexLock lock(mutex_);
  jobs_.clear();
}

kiv::soap_unique Workers::spare() {
  MutexLock lock(spares_mutex_);
  if (!spares_.empty()) {
    kiv::soap_unique ctx = std::move(spares_.back());
    spares_.pop_back();
    return ctx;
  }
  kiv::soap_unique ctx(soap_copy(master_));
  soap_io::attach(ctx.get());
  return ctx;
}

void Workers::give_back(kiv::soap_unique ctx) {
  serve::end(ctx.get());
  MutexLock lock(spares_mutex_);
  // As many are kept as jobs may hold at once when the queue is empty; the
  // rest (made while requests queued) are freed.
  if (spares_.size() < count_)
    spares_.push_back(std::move(ctx));
}

void Workers::serve(struct soap *own, Job &job, Done &done) {
  if (job.route != nullptr) {
    done.output = job.route->answer(job.item, !job.request.keep_alive);
    if (job.head)
      http_get::head_only(done.output);
    done.close = !job.request.keep_alive;
  } else if (job.resume != nullptr) {
    parking::resume(own, *job.resume, done.output);
    done.close = !job.resume->keep_alive;
  } else if (job.ctx != nullptr) {
    soap_io::resume(job.request.input, done.output, job.request.keep_alive, job.reading);
    serve::finish(job.ctx.get(), job.request, settings_, job.at);
    done.close = !job.request.keep_alive;
    done.parked = parking::take();
  } else {
    // It waited without its context: read again, authorized already.
    if (serve::begin(own, job.request, done.output, settings_, job.at) == serve::step::operation)
      serve::finish(own, job.request, settings_, job.at);
    serve::end(own);
    done.close = !job.request.keep_alive;
    done.parked = parking::take();
  }
}

void Workers::submit(Job job) {
  kiv::soap_unique spent;
  {
    MutexLock lock(mutex_);
    // A context costs about 160 KiB: past as many as there are workers,
    // a request waits without it, to be read again when its turn comes.
    if (job.ctx != nullptr && waiting_with_context_ >= count_)
      spent = std::move(job.ctx);
    waiting_with_context_ += job.ctx != nullptr;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  if (spent != nullptr)
    give_back(std::move(spent));
}

std::deque<Job>::iterator Workers::next_job() {
  if (draining_)
    return jobs_.begin();
  auto it = jobs_.begin();
  while (it != jobs_.end() && it->shared && !held_.fits(it->share))
    ++it;
  return it;
}

void Workers::run(struct soap *ctx) {
  for (;;) {
    Job job;
    bool dropped;
    {
      MutexLock lock(mutex_);
      auto next = next_job();
      while (!exiting_ && next == jobs_.end()) {
        lock.wait(ready_);
        next = next_job();
      }
      if (next == jobs_.end())
        return;
      job = std::move(*next);
      jobs_.erase(next);
      waiting_with_context_ -= job.ctx != nullptr;
      dropped = draining_;
      job.shared = job.shared && !dropped && held_.take(job.share);
    }
    Done done;
    done.connection = job.connection;
    if (dropped) {
      done.dropped = true;
      done.close = true;
    } else {
      serve(ctx, job, done);
    }
    if (job.ctx != nullptr)
      give_back(std::move(job.ctx));
    if (job.direct_fd >= 0 && !done.dropped)
      write_direct(job.direct_fd, done);
    job.loop->post_done(std::move(done));
    if (job.shared) {
      {
        MutexLock lock(mutex_);
        held_.give_back(job.share);
      }
      // A job that waited for this share may go now.
      ready_.notify_all();
    }
  }
}

} // namespace kivd::core
