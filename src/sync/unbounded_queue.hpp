#pragma once
// An unbounded queue with many senders and one receiver.
//
//   auto [tx, rx] = UnboundedQueue<std::string>::make();
//   tx.send("frame");                                   // never waits; false once rx is gone/closed
//   std::optional<std::string> v = co_await rx.async_recv();  // nullopt: closed and drained
//
// Values arrive in the order they were sent (so each sender's own order is kept). The receiver
// gets nullopt once the queue is empty and either every sender is gone or it closed the queue
// itself. Dropping the receiver closes the queue for every sender and drops what is left.
// A receive cancelled through its slot consumes nothing.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "sync/detail/single_consumer.hpp"
#include "sync/detail/unique_ref.hpp"

namespace vireon::sync {

namespace detail {

template <class T>
class QueueCore final : public SingleConsumer<std::optional<T>>, public std::enable_shared_from_this<QueueCore<T>> {
 public:
  using SingleConsumer<std::optional<T>>::start;

  bool send(T value) {
    std::shared_ptr<Waiter<std::optional<T>>> wake;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(value));
      wake = this->notify_locked();
    }
    if (wake) wake->schedule(self());
    return true;
  }

  void add_sender() noexcept {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() noexcept {
    std::shared_ptr<Waiter<std::optional<T>>> wake;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ > 0) return;
      wake = this->notify_locked();
    }
    if (wake) wake->schedule(self());
  }

  // Refuses further sends; what is queued can still be received.
  void close() noexcept {
    std::shared_ptr<Waiter<std::optional<T>>> wake;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      wake = this->notify_locked();
    }
    if (wake) wake->schedule(self());
  }

  void drop_receiver() noexcept {
    std::shared_ptr<Waiter<std::optional<T>>> wake;
    std::deque<T> unread;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      unread.swap(items_);
      wake = this->abort_locked();
    }
    if (wake) wake->schedule(self());
  }

  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::mutex& mutex() override { return mutex_; }
  std::shared_ptr<Primitive<std::optional<T>>> self() override { return this->shared_from_this(); }
  bool ready_locked() const override { return !items_.empty() || closed_ || senders_ == 0; }
  bool take_locked(std::optional<T>& out) override {
    if (!items_.empty()) {
      out.emplace(std::move(items_.front()));
      items_.pop_front();
      return true;
    }
    if (!closed_ && senders_ > 0) return false;
    out.reset();
    return true;
  }

  std::mutex mutex_;
  std::deque<T> items_;
  std::size_t senders_ = 0;
  bool closed_ = false;
};

}  // namespace detail

template <class T>
class UnboundedSender {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}

  // Queues the value; false (the value is dropped) once the receiver is gone or closed.
  bool send(T value) { return core_ && core_->send(std::move(value)); }
  bool is_closed() const { return !core_ || core_->closed(); }

 private:
  detail::CountedRef<detail::QueueCore<T>, &detail::QueueCore<T>::add_sender, &detail::QueueCore<T>::remove_sender>
      core_;
};

template <class T>
class UnboundedReceiver {
 public:
  UnboundedReceiver() = default;
  explicit UnboundedReceiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}

  bool valid() const noexcept { return static_cast<bool>(core_); }

  // Completes with void(error_code, std::optional<T>): the next value, or nullopt when the queue
  // is empty and closed or without senders; operation_aborted when cancelled.
  template <class CompletionToken = boost::asio::use_awaitable_t<>>
  auto async_recv(CompletionToken&& token = {}) {
    return detail::async_receive_on<std::optional<T>>(core_.shared(), std::forward<CompletionToken>(token));
  }

  // Refuses further sends; queued values can still be received.
  void close() {
    if (core_) core_->close();
  }

 private:
  detail::UniqueRef<detail::QueueCore<T>, &detail::QueueCore<T>::drop_receiver> core_;
};

template <class T>
struct UnboundedQueue {
  using Sender = UnboundedSender<T>;
  using Receiver = UnboundedReceiver<T>;

  static std::pair<Sender, Receiver> make() {
    auto core = std::make_shared<detail::QueueCore<T>>();
    return {Sender(core), Receiver(core)};
  }
};

}  // namespace vireon::sync
