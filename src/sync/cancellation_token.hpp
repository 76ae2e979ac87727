#pragma once
// A cancellation token: a flag that is set once, and that tasks can wait for.
//
//   CancellationToken token;                // copies share one flag
//   token.cancel();                         // wakes every waiting task; setting twice does nothing
//   co_await token.async_wait();            // at once when already set
//
// async_wait supports per-operation cancellation (it then fails with operation_aborted), so a
// task can race it against other work, e.g. co_await (token.async_wait() || read_next()).
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <list>
#include <memory>
#include <mutex>

#include "sync/detail/waiter.hpp"

namespace vireon::sync {

namespace detail {

class TokenCore final : public Primitive<NoValue>, public std::enable_shared_from_this<TokenCore> {
 public:
  void cancel() noexcept;
  bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  template <class Handler>
  void start(Handler&& handler) {
    park(make_waiter<NoValue>(std::forward<Handler>(handler), shared_from_this()));
  }

  void deliver(const std::shared_ptr<Waiter<NoValue>>& waiter) override;
  void cancel(std::uint64_t id) noexcept override;

 private:
  void park(std::shared_ptr<Waiter<NoValue>> waiter);

  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  std::list<std::shared_ptr<Waiter<NoValue>>> waiting_;  // guarded by mutex_
};

}  // namespace detail

class CancellationToken {
 public:
  CancellationToken() : core_(std::make_shared<detail::TokenCore>()) {}

  void cancel() noexcept { core_->cancel(); }
  bool is_cancelled() const noexcept { return core_->is_cancelled(); }

  // Completes with void(error_code) once the token is set; operation_aborted when the wait itself
  // is cancelled before that.
  template <class CompletionToken = boost::asio::use_awaitable_t<>>
  auto async_wait(CompletionToken&& token = {}) {
    return boost::asio::async_initiate<CompletionToken, void(error_code)>(
        [core = core_](auto handler) { core->start(std::move(handler)); }, token);
  }

  bool operator==(const CancellationToken& other) const noexcept { return core_ == other.core_; }

 private:
  std::shared_ptr<detail::TokenCore> core_;
};

}  // namespace vireon::sync
