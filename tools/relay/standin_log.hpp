#pragma once
// Log target of the stand-in relay, and the completion handler of its detached tasks.
#include <exception>
#include <string_view>

#include "log/log.hpp"

namespace vireon::standin {

inline constexpr std::string_view kTarget = "vireon_relay_standin";

// For co_spawn: a task that ends with an exception logs it instead of taking the relay down.
inline auto log_failure(std::string_view task) {
  return [task](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      VLOG_ERROR(kTarget, nullptr, "task failed", {"task", task}, {"error", x.what()});
    } catch (...) {
      VLOG_ERROR(kTarget, nullptr, "task failed", {"task", task});
    }
  };
}

}  // namespace vireon::standin
