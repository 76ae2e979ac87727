#include "main/runtime.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vireon::startup {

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

Runtime::Runtime(std::size_t workers) : ioc_(static_cast<int>(workers)) {
  work_.emplace(boost::asio::make_work_guard(ioc_));
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { ioc_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  ioc_.stop();
  workers_.clear();  // joins
}

}  // namespace vireon::startup
