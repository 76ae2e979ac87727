#pragma once
// The asynchronous runtime: worker threads, each running an io_context of its own.
//
// The server hands each accepted connection to the next worker in turn, and the connection is
// served on that worker from start to end, together with the outgoing HTTP client's work for it
// (the client keeps a pool per context): an event costs no hand-over between threads, and idle
// workers are not woken for work another one picks up. The first worker's context is the main one
// (the listener, signals, start-up and shutdown tasks).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireon::main {

// Worker count: VIREON_WORKER_THREADS when set (a positive integer), else one per processor, else 1.
// An unusable value is an error text.
std::optional<std::size_t> worker_count(std::string* error);

class Runtime {
 public:
  // Builds every worker's context, its event machinery included, and starts the threads. Throws
  // (boost::system::system_error, std::system_error) when that is not possible, for example when
  // descriptors run out; nothing is left running then.
  explicit Runtime(std::size_t workers);
  ~Runtime();  // stops every context, dropping every task still queued, and joins the workers
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The main context (the first worker's).
  boost::asio::io_context& context() { return *contexts_.front(); }
  // One executor per worker, the main context's first.
  std::vector<boost::asio::any_io_executor> executors() const;

 private:
  void stop();

  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> work_;
  // std::thread rather than std::jthread: libc++ before version 20 (Apple's included) has the
  // latter only behind its experimental switch. stop() joins them.
  std::vector<std::thread> workers_;
};

}  // namespace vireon::main
