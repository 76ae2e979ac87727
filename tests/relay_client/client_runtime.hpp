#pragma once
// Test support: a multi-threaded runtime for the tunnel client, and a terminal made of pipes.
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/terminal.hpp"

namespace vireon::relay_client::test {

class ClientRuntime {
 public:
  explicit ClientRuntime(int threads = 4) : work_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~ClientRuntime() { shutdown(); }
  // Stops the threads; tasks still pending are destroyed with the runtime, without running on.
  void shutdown() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  boost::asio::io_context& io() { return io_; }

  // Runs a task on the runtime and waits for its result (at most `limit`).
  template <class T>
  T run(boost::asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto promise = std::make_shared<std::promise<T>>();
    auto f = promise->get_future();
    boost::asio::co_spawn(
        io_,
        [promise, task = std::move(task)]() mutable -> boost::asio::awaitable<void> {
          promise->set_value(co_await std::move(task));
        },
        [promise](std::exception_ptr e) {
          if (e) promise->set_exception(e);
        });
    if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
    return f.get();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Polls until the condition holds; false after the limit.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// A pipe for the answer (written up front, then closed) and one for what the client prints.
class PipeTerminal {
 public:
  explicit PipeTerminal(const std::string& input = "") {
    if (::pipe(in_) != 0 || ::pipe(out_) != 0) throw std::runtime_error("pipe");
    write_all(in_[1], input);
    ::close(in_[1]);
    in_[1] = -1;
    ::fcntl(out_[0], F_SETFL, O_NONBLOCK);
  }
  ~PipeTerminal() {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) ::close(fd);
  }
  PipeTerminal(const PipeTerminal&) = delete;
  PipeTerminal& operator=(const PipeTerminal&) = delete;

  Terminal terminal(bool colours = false) const { return Terminal{in_[0], out_[1], colours}; }
  // What was printed so far (accumulated over calls).
  std::string output() {
    char buf[512];
    for (ssize_t n; (n = ::read(out_[0], buf, sizeof buf)) > 0;) printed_.append(buf, static_cast<std::size_t>(n));
    return printed_;
  }
  std::string rest_of_input() const {
    std::string text;
    char buf[64];
    for (ssize_t n; (n = ::read(in_[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int in_[2]{-1, -1};
  int out_[2]{-1, -1};
  std::string printed_;
};

}  // namespace vireon::relay_client::test
