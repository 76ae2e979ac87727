#pragma once
// A flag that is set once and that one task can wait for; every copy shares the flag.
//
// Kept small and local to the tunnel client until the shared sync module provides its cancellation
// token.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <memory>

namespace vireon::relay {

class CancelToken {
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  struct State {
    explicit State(boost::asio::any_io_executor ex) : wake(std::move(ex), 1) {}
    std::atomic<bool> set{false};
    Channel wake;
  };

 public:
  explicit CancelToken(boost::asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}

  // Sets the flag; setting it again does nothing.
  void cancel() const {
    if (!state_->set.exchange(true)) state_->wake.try_send(boost::system::error_code{});
  }
  bool is_cancelled() const { return state_->set.load(); }
  // Completes once the flag is set (at once when it already is). A wait that is itself cancelled
  // (per-operation cancellation) throws, so that it never passes for the flag being set.
  boost::asio::awaitable<void> wait() const {
    if (is_cancelled()) co_return;
    co_await state_->wake.async_receive(boost::asio::use_awaitable);
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vireon::relay
