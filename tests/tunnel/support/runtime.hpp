#pragma once
// A runtime for tests: an io_context served by worker threads from construction to destruction,
// and a blocking way to run a coroutine on it and take its result.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vireon::testing {

class Runtime {
 public:
  explicit Runtime(int threads = 2) : work_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs the coroutine and waits for its result (at most `timeout`; then throws).
  template <class T>
  T run(boost::asio::awaitable<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // Through an optional: co_spawn's future needs a default-constructible result.
    auto wrapped = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
      co_return co_await std::move(t);
    };
    auto future = boost::asio::co_spawn(io_, wrapped(std::move(task)), boost::asio::use_future);
    if (future.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("test task timed out");
    return *future.get();
  }
  template <class T>
  std::future<T> start(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future);
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace vireon::testing
