#include "main/runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "log/log.hpp"

namespace vireon::main {

namespace {

// How long a worker's log lines may wait for an answer to go out with.
constexpr auto kLinesWaitAtMost = std::chrono::milliseconds(50);

}  // namespace

std::optional<std::size_t> worker_count(std::string* error) {
  if (const char* v = std::getenv("VIREON_WORKER_THREADS")) {
    std::size_t n = 0;
    auto end = v + std::strlen(v);
    auto [p, ec] = std::from_chars(v, end, n);
    if (ec != std::errc() || p != end || n == 0) {
      *error = std::string("VIREON_WORKER_THREADS must be a positive integer, got \"") + v + "\"";
      return std::nullopt;
    }
    return n;
  }
  auto n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

Runtime::Runtime(std::size_t workers) {
  if (workers == 0) workers = 1;
  contexts_.reserve(workers);
  work_.reserve(workers);
  workers_.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      contexts_.push_back(std::make_unique<boost::asio::io_context>(1));  // run by one thread
      // A context builds its event machinery (the poller with its wake-up and timer descriptors)
      // when its first socket or timer is made. Make it now, so that a shortage of descriptors
      // fails here rather than when the worker is handed its first connection.
      boost::asio::steady_timer machinery(*contexts_.back());
      work_.push_back(boost::asio::make_work_guard(*contexts_.back()));
    }
    // Each worker's log lines go out together: before it answers a request (with the lines of
    // the requests it serves meanwhile), and at the latest a moment after they were made, rather
    // than a write each. A request's lines so cost one write, made with its answer.
    for (auto& context : contexts_)
      workers_.emplace_back([&io = *context] {
        boost::asio::steady_timer soon(io);
        log::ThreadLines lines([&soon](void (*flush)()) {
          soon.expires_after(kLinesWaitAtMost);
          soon.async_wait([flush](const boost::system::error_code&) { flush(); });
        });
        io.run();
      });
  } catch (...) {
    stop();
    throw;
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.clear();
  for (auto& context : contexts_) context->stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  // The main context goes first: tasks it still holds may own sockets and timers of the others.
  for (auto& context : contexts_) context.reset();
  contexts_.clear();
}

std::vector<boost::asio::any_io_executor> Runtime::executors() const {
  std::vector<boost::asio::any_io_executor> out;
  out.reserve(contexts_.size());
  for (const auto& context : contexts_) out.push_back(context->get_executor());
  return out;
}

}  // namespace vireon::main
