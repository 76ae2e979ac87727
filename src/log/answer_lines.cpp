#include "log/answer_lines.hpp"

#include <cstddef>

#include "log/log.hpp"

namespace vireon::log {

namespace {

// The lines one request makes in the turn of the loop that answers it.
constexpr std::size_t kOneRequestsLines = 3;

}  // namespace

LinesBeforeAnswer lines_before_answer() noexcept {
  const auto held = thread_lines_held();
  if (held == 0) return LinesBeforeAnswer::none;
  return held <= kOneRequestsLines ? LinesBeforeAnswer::write : LinesBeforeAnswer::write_after_queued;
}

}  // namespace vireon::log
