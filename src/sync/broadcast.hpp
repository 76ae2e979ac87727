#pragma once
// A multi-receiver broadcast channel over a fixed ring of slots, allocated when it is made.
//
//   BroadcastSender<Event> events{256};       // no receiver yet: a send is simply lost
//   auto rx = events.subscribe();             // sees what is sent from now on
//   auto r = co_await rx.async_recv();        // a value, Lagged{n} or Closed
//
// send() never waits. A value reaches every receiver that exists when it is sent and stays in
// its slot until each of them has read it or the ring wraps over it. A receiver that falls more
// than `capacity` values behind loses the oldest ones: its next receive gives Lagged{skipped}
// and the one after continues with the oldest value still held. Once every sender is gone and a
// receiver has read what is left, it receives Closed.
//
// async_recv supports per-operation cancellation without losing values: the value is taken only
// on the receiving coroutine's executor, after a cancellation could have arrived, so
//   co_await (rx.async_recv() || timer.async_wait(use_awaitable))
// either receives a value or leaves it for the next receive. (Run such a race from a coroutine on
// a strand or a single-threaded context, as Asio requires for the || operator.)
// One receive at a time per receiver; a second concurrent one fails with already_started.
#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "sync/detail/single_consumer.hpp"
#include "sync/detail/unique_ref.hpp"

namespace vireon::sync {

struct Lagged {
  std::uint64_t skipped;
  bool operator==(const Lagged&) const = default;
};
struct Closed {
  bool operator==(const Closed&) const = default;
};

// What a receive gives: a value, Lagged or Closed (the default).
template <class T>
class RecvResult {
 public:
  RecvResult() = default;
  RecvResult(T value) : v_(std::in_place_index<1>, std::move(value)) {}
  RecvResult(Lagged lagged) : v_(lagged) {}
  RecvResult(Closed closed) : v_(closed) {}

  bool has_value() const noexcept { return v_.index() == 1; }
  bool is_lagged() const noexcept { return v_.index() == 2; }
  bool is_closed() const noexcept { return v_.index() == 0; }
  T& value() & { return std::get<1>(v_); }
  const T& value() const& { return std::get<1>(v_); }
  T&& value() && { return std::get<1>(std::move(v_)); }
  std::uint64_t skipped() const { return std::get<2>(v_).skipped; }
  const std::variant<Closed, T, Lagged>& variant() const noexcept { return v_; }

 private:
  std::variant<Closed, T, Lagged> v_;
};

template <class T>
class BroadcastSender;
template <class T>
class BroadcastReceiver;

namespace detail {

template <class T>
class BroadcastReceiverState;

template <class T>
class BroadcastCore {
 public:
  explicit BroadcastCore(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

  std::size_t capacity() const noexcept { return slots_.size(); }

  std::size_t send(T value) {
    std::vector<std::pair<std::shared_ptr<BroadcastReceiverState<T>>, std::shared_ptr<Waiter<RecvResult<T>>>>> wake;
    std::optional<T> overwritten;
    std::size_t reached;
    {
      std::lock_guard lock(mutex_);
      reached = receivers_;
      if (reached == 0) return 0;
      Slot& slot = slots_[tail_ % slots_.size()];
      overwritten = std::move(slot.value);
      slot.value.emplace(std::move(value));
      slot.seq = tail_;
      slot.remaining = receivers_;
      ++tail_;
      take_waiting_locked(wake);
    }
    for (auto& [state, waiter] : wake) waiter->schedule(state);
    return reached;
  }

  void add_sender() noexcept {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() noexcept {
    std::vector<std::pair<std::shared_ptr<BroadcastReceiverState<T>>, std::shared_ptr<Waiter<RecvResult<T>>>>> wake;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ > 0) return;
      take_waiting_locked(wake);
    }
    for (auto& [state, waiter] : wake) waiter->schedule(state);
  }

  std::size_t receiver_count() {
    std::lock_guard lock(mutex_);
    return receivers_;
  }

  // A new receiver that starts at the current end of the ring.
  static std::shared_ptr<BroadcastReceiverState<T>> subscribe(const std::shared_ptr<BroadcastCore>& core) {
    std::lock_guard lock(core->mutex_);
    ++core->receivers_;
    return std::make_shared<BroadcastReceiverState<T>>(core, core->tail_);
  }

 private:
  friend class BroadcastReceiverState<T>;

  struct Slot {
    std::uint64_t seq = 0;
    std::size_t remaining = 0;  // receivers that have still to read it
    std::optional<T> value;
  };

  template <class Wake>
  void take_waiting_locked(Wake& wake) {
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& state : waiting)
      if (auto waiter = state->notify_locked()) wake.emplace_back(state, std::move(waiter));
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::uint64_t tail_ = 0;  // sequence number of the next value sent
  std::size_t receivers_ = 0;
  std::size_t senders_ = 0;
  std::vector<std::shared_ptr<BroadcastReceiverState<T>>> waiting_;  // states with a parked receive
};

template <class T>
class BroadcastReceiverState final : public SingleConsumer<RecvResult<T>>,
                                     public std::enable_shared_from_this<BroadcastReceiverState<T>> {
 public:
  // Made by BroadcastCore::subscribe with the core's mutex held.
  BroadcastReceiverState(std::shared_ptr<BroadcastCore<T>> core, std::uint64_t next)
      : core_(std::move(core)), next_(next) {}

  using SingleConsumer<RecvResult<T>>::start;

  // The receiver handle goes away: give back its share of the unread values and end its receive.
  void detach() noexcept {
    std::shared_ptr<Waiter<RecvResult<T>>> wake;
    std::vector<std::optional<T>> released;
    {
      std::lock_guard lock(core_->mutex_);
      auto& slots = core_->slots_;
      std::uint64_t tail = core_->tail_;
      std::uint64_t first = std::max<std::uint64_t>(next_, tail > slots.size() ? tail - slots.size() : 0);
      for (std::uint64_t seq = first; seq < tail; ++seq) {
        auto& slot = slots[seq % slots.size()];
        if (slot.seq == seq && slot.value && --slot.remaining == 0) released.push_back(std::move(slot.value));
      }
      next_ = tail;
      --core_->receivers_;
      wake = this->abort_locked();
    }
    if (wake) wake->schedule(self());
  }

 private:
  friend class BroadcastCore<T>;

  std::mutex& mutex() override { return core_->mutex_; }
  std::shared_ptr<Primitive<RecvResult<T>>> self() override { return this->shared_from_this(); }
  void park_locked() override { core_->waiting_.push_back(this->shared_from_this()); }
  void unpark_locked() override { std::erase(core_->waiting_, this->shared_from_this()); }
  bool ready_locked() const override { return next_ != core_->tail_ || core_->senders_ == 0; }

  bool take_locked(RecvResult<T>& out) override {
    auto& slots = core_->slots_;
    std::uint64_t tail = core_->tail_;
    if (next_ == tail) {
      if (core_->senders_ > 0) return false;
      out = RecvResult<T>(Closed{});
      return true;
    }
    if (tail - next_ > slots.size()) {
      std::uint64_t oldest = tail - slots.size();
      out = RecvResult<T>(Lagged{oldest - next_});
      next_ = oldest;
      return true;
    }
    auto& slot = slots[next_ % slots.size()];
    out = RecvResult<T>(*slot.value);
    if (--slot.remaining == 0) slot.value.reset();
    ++next_;
    return true;
  }

  std::shared_ptr<BroadcastCore<T>> core_;
  std::uint64_t next_;  // guarded by the core's mutex
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver() = default;

  bool valid() const noexcept { return static_cast<bool>(state_); }

  // Completes with void(error_code, RecvResult<T>); operation_aborted when cancelled (nothing is
  // consumed then), already_started while another receive is in progress.
  template <class CompletionToken = boost::asio::use_awaitable_t<>>
  auto async_recv(CompletionToken&& token = {}) {
    return detail::async_receive_on<RecvResult<T>>(state_.shared(), std::forward<CompletionToken>(token));
  }

 private:
  friend class BroadcastSender<T>;
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastReceiverState<T>> state) : state_(std::move(state)) {}
  detail::UniqueRef<detail::BroadcastReceiverState<T>, &detail::BroadcastReceiverState<T>::detach> state_;
};

// Cheap copyable handle; the channel closes when the last sender goes.
template <class T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::size_t capacity) : core_(std::make_shared<detail::BroadcastCore<T>>(capacity)) {}

  // Sends to every current receiver; returns how many that is (0: the value is lost).
  std::size_t send(T value) { return core_->send(std::move(value)); }

  BroadcastReceiver<T> subscribe() const {
    return BroadcastReceiver<T>(detail::BroadcastCore<T>::subscribe(core_.shared()));
  }
  std::size_t receiver_count() const { return core_->receiver_count(); }
  std::size_t capacity() const noexcept { return core_->capacity(); }

 private:
  detail::CountedRef<detail::BroadcastCore<T>, &detail::BroadcastCore<T>::add_sender,
                     &detail::BroadcastCore<T>::remove_sender>
      core_;
};

template <class T>
struct Broadcast {
  using Sender = BroadcastSender<T>;
  using Receiver = BroadcastReceiver<T>;

  // A channel and its first receiver.
  static std::pair<Sender, Receiver> make(std::size_t capacity) {
    Sender tx(capacity);
    auto rx = tx.subscribe();
    return {std::move(tx), std::move(rx)};
  }
};

}  // namespace vireon::sync
