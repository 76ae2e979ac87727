#pragma once
// The asynchronous runtime: one io_context run by a pool of worker threads.
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vireon::startup {

// Worker count: VIREON_WORKER_THREADS when set (a positive integer), else one per processor, else 1.
// An unusable value is an error text.
std::optional<std::size_t> worker_count(std::string* error);

class Runtime {
 public:
  explicit Runtime(std::size_t workers);
  ~Runtime();  // stops the context, dropping every task still queued, and joins the workers
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return ioc_; }

 private:
  boost::asio::io_context ioc_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::jthread> workers_;
};

}  // namespace vireon::startup
