#pragma once
// The receiving side of a channel with one receive in progress at a time (broadcast receiver,
// one-shot receiver, unbounded queue). What a receive gives is taken in deliver(), on the
// receiver's executor, so a receive cancelled before that moment consumes nothing.
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <utility>

#include "sync/detail/waiter.hpp"

namespace vireon::sync::detail {

template <class R>
class SingleConsumer : public Primitive<R> {
  using W = Waiter<R>;

 public:
  void deliver(const std::shared_ptr<W>& w) override {
    R result{};
    error_code ec;
    {
      std::lock_guard lock(mutex());
      if (waiter_ != w || w->flags.cancelled) {
        ec = boost::asio::error::operation_aborted;
      } else if (!take_locked(result)) {
        w->flags.notified = false;  // nothing after all: wait on
        park_locked();
        return;
      }
      if (waiter_ == w) waiter_.reset();
    }
    w->complete(ec, std::move(result));
  }

  void delivery_dropped(const std::shared_ptr<W>& w) noexcept override {
    std::lock_guard lock(mutex());
    if (waiter_ == w) waiter_.reset();
  }

  void cancel(std::uint64_t id) noexcept override {
    std::shared_ptr<W> wake;
    {
      std::lock_guard lock(mutex());
      if (!waiter_ || waiter_->id() != id) return;
      wake = abort_locked();
    }
    if (wake) wake->schedule(self());
  }

  // Schedules the parked receive, if any, to look again; call with the lock held and schedule
  // the returned waiter after unlocking.
  std::shared_ptr<W> notify_locked() {
    if (!waiter_ || waiter_->flags.notified) return nullptr;
    waiter_->flags.notified = true;
    unpark_locked();
    return waiter_;
  }

 protected:
  virtual std::mutex& mutex() = 0;
  // Takes what a receive gets now; false when there is nothing yet.
  virtual bool take_locked(R& out) = 0;
  virtual bool ready_locked() const = 0;
  // Where a waiting receive is noted for senders to find (nothing more for a single sender side).
  virtual void park_locked() {}
  virtual void unpark_locked() {}
  virtual std::shared_ptr<Primitive<R>> self() = 0;

  template <class Handler>
  void start(Handler&& handler) {
    std::unique_lock lock(mutex());
    if (waiter_) {
      lock.unlock();
      post_failure<R>(std::forward<Handler>(handler), boost::asio::error::already_started);
      return;
    }
    auto waiter = make_waiter<R>(std::forward<Handler>(handler), self());
    waiter_ = waiter;
    bool ready = ready_locked();
    if (ready) waiter->flags.notified = true;
    else park_locked();
    lock.unlock();
    if (ready) waiter->schedule(self());
  }

  // Marks the receive in progress cancelled (its owner goes away or its slot fired); call with
  // the lock held and schedule the returned waiter after unlocking.
  std::shared_ptr<W> abort_locked() {
    if (!waiter_) return nullptr;
    waiter_->flags.cancelled = true;
    return notify_locked();
  }

  std::shared_ptr<W> waiter_;  // the receive in progress, guarded by mutex()
};

}  // namespace vireon::sync::detail

namespace vireon::sync::detail {

// Starts a receive on `core` (a SingleConsumer) for any completion token; a handle without a
// channel behind it fails with bad_descriptor.
template <class R, class Core, class CompletionToken>
auto async_receive_on(const std::shared_ptr<Core>& core, CompletionToken&& token) {
  return boost::asio::async_initiate<CompletionToken, void(error_code, R)>(
      [core](auto handler) {
        if (core) core->start(std::move(handler));
        else post_failure<R>(std::move(handler), boost::asio::error::bad_descriptor);
      },
      token);
}

}  // namespace vireon::sync::detail
