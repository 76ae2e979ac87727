#pragma once
// A one-shot channel: one value from one sender to one receiver.
//
//   auto [tx, rx] = make_oneshot<Report>();
//   tx.send(report);                          // false when the receiver is gone
//   std::optional<Report> r = co_await rx.async_receive();   // nullopt: sender gone unsent
//
// send() uses up the sender (a second send returns false). A sender that goes away without
// sending closes the channel. A receive cancelled through its slot consumes nothing.
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "sync/detail/single_consumer.hpp"
#include "sync/detail/unique_ref.hpp"

namespace vireon::sync {

namespace detail {

template <class T>
class OneshotCore final : public SingleConsumer<std::optional<T>>, public std::enable_shared_from_this<OneshotCore<T>> {
 public:
  using SingleConsumer<std::optional<T>>::start;

  bool send(T value) {
    std::shared_ptr<Waiter<std::optional<T>>> wake;
    {
      std::lock_guard lock(mutex_);
      sender_alive_ = false;
      if (!receiver_alive_) return false;
      value_.emplace(std::move(value));
      wake = this->notify_locked();
    }
    if (wake) wake->schedule(self());
    return true;
  }

  void drop_sender() noexcept {
    std::shared_ptr<Waiter<std::optional<T>>> wake;
    {
      std::lock_guard lock(mutex_);
      if (!sender_alive_) return;
      sender_alive_ = false;
      wake = this->notify_locked();
    }
    if (wake) wake->schedule(self());
  }

  void drop_receiver() noexcept {
    std::shared_ptr<Waiter<std::optional<T>>> wake;
    std::optional<T> unread;
    {
      std::lock_guard lock(mutex_);
      receiver_alive_ = false;
      unread = std::move(value_);
      value_.reset();
      wake = this->abort_locked();
    }
    if (wake) wake->schedule(self());
  }

  bool receiver_alive() {
    std::lock_guard lock(mutex_);
    return receiver_alive_;
  }

 private:
  std::mutex& mutex() override { return mutex_; }
  std::shared_ptr<Primitive<std::optional<T>>> self() override { return this->shared_from_this(); }
  bool ready_locked() const override { return value_.has_value() || !sender_alive_; }
  bool take_locked(std::optional<T>& out) override {
    if (value_) {
      out = std::move(value_);
      value_.reset();
      return true;
    }
    if (sender_alive_) return false;
    out.reset();
    return true;
  }

  std::mutex mutex_;
  std::optional<T> value_;
  bool sender_alive_ = true;
  bool receiver_alive_ = true;
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}

  // Hands the value over and uses up the sender; false (the value is dropped) when the receiver
  // is gone or this sender was already used.
  bool send(T value) {
    auto core = core_.take();
    return core && core->send(std::move(value));
  }

  bool valid() const noexcept { return static_cast<bool>(core_); }
  // True when the receiver is gone (a send would fail).
  bool is_closed() const { return !core_ || !core_->receiver_alive(); }

 private:
  detail::UniqueRef<detail::OneshotCore<T>, &detail::OneshotCore<T>::drop_sender> core_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}

  bool valid() const noexcept { return static_cast<bool>(core_); }

  // Completes with void(error_code, std::optional<T>): the value, or nullopt once the sender is
  // gone without sending (or the value was already received); operation_aborted when cancelled.
  template <class CompletionToken = boost::asio::use_awaitable_t<>>
  auto async_receive(CompletionToken&& token = {}) {
    return detail::async_receive_on<std::optional<T>>(core_.shared(), std::forward<CompletionToken>(token));
  }

 private:
  detail::UniqueRef<detail::OneshotCore<T>, &detail::OneshotCore<T>::drop_receiver> core_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto core = std::make_shared<detail::OneshotCore<T>>();
  return {OneshotSender<T>(core), OneshotReceiver<T>(core)};
}

}  // namespace vireon::sync
