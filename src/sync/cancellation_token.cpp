/*
 * Keeps the token's flag and the list of parked waits behind one mutex. cancel() sets the flag
 * once, moves every parked waiter out under the lock and schedules them after unlocking. park()
 * queues a new wait, or schedules it at once when the flag is already set. cancel(id) pulls a
 * single waiter out marked cancelled, and deliver() later decides on the waiter's executor whether
 * it succeeded or aborted.
 */
#include "sync/cancellation_token.hpp"

#include <vector>

namespace vireon::sync::detail {

void TokenCore::cancel() noexcept {
  std::list<std::shared_ptr<Waiter<NoValue>>> wake;
  {
    std::lock_guard lock(mutex_);
    // The exchange makes a second cancel() return here without touching any waiter.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    wake.swap(waiting_);
    for (auto& w : wake) w->flags.notified = true;
  }
  // Scheduling happens after unlocking, as Waiter::schedule requires.
  for (auto& w : wake) w->schedule(shared_from_this());
}

void TokenCore::park(std::shared_ptr<Waiter<NoValue>> waiter) {
  {
    std::lock_guard lock(mutex_);
    // Reading the flag under the same mutex as cancel() means a waiter is either queued before the
    // swap or sees the flag set, so none is left parked.
    if (!cancelled_.load(std::memory_order_relaxed)) {
      waiting_.push_back(std::move(waiter));
      return;
    }
    waiter->flags.notified = true;
  }
  waiter->schedule(shared_from_this());
}

void TokenCore::cancel(std::uint64_t id) noexcept {
  std::shared_ptr<Waiter<NoValue>> wake;
  {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      // An id no longer in the list, because cancel() already woke it, leaves that waiter
      // unmarked, so its wait still succeeds.
      if ((*it)->id() != id) continue;
      wake = std::move(*it);
      waiting_.erase(it);
      wake->flags.cancelled = true;
      wake->flags.notified = true;
      break;
    }
  }
  if (wake) wake->schedule(shared_from_this());
}

void TokenCore::deliver(const std::shared_ptr<Waiter<NoValue>>& waiter) {
  bool aborted;
  {
    std::lock_guard lock(mutex_);
    // Once the token is set the wait has succeeded, even if its cancellation came later.
    aborted = waiter->flags.cancelled && !cancelled_.load(std::memory_order_relaxed);
  }
  waiter->complete(aborted ? error_code(boost::asio::error::operation_aborted) : error_code(), NoValue{});
}

}  // namespace vireon::sync::detail
