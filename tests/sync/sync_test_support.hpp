#pragma once
// Helpers for the tests of src/sync: an io_context run by several threads, and a way to run a
// coroutine on it and wait for its result with a time-out.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

namespace vireon::sync::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// An io_context with `threads` threads running it until the object ends.
class ThreadedContext {
 public:
  explicit ThreadedContext(int threads) : work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~ThreadedContext() { stop(); }
  void stop() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Spawns the coroutine on `ex` and waits for it; nullopt (and a test failure) after `limit`.
template <class T, class Executor>
std::optional<T> run_and_wait(const Executor& ex, asio::awaitable<T> task, std::chrono::milliseconds limit = 20s) {
  auto future = asio::co_spawn(ex, std::move(task), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "coroutine did not finish in time";
    return std::nullopt;
  }
  return future.get();
}

template <class Executor>
bool run_and_wait(const Executor& ex, asio::awaitable<void> task, std::chrono::milliseconds limit = 20s) {
  auto future = asio::co_spawn(ex, std::move(task), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "coroutine did not finish in time";
    return false;
  }
  future.get();
  return true;
}

inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Waits (up to `limit`) until `condition` holds; evaluated under `mutex` after each notify.
class Waitable {
 public:
  template <class F>
  void update(F&& f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    cv_.notify_all();
  }
  template <class Pred>
  bool wait_until(Pred&& pred, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, pred);
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

namespace {

// Rows of the parameter tables print as their name.
template <class Case>
requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace

}  // namespace vireon::sync::test
