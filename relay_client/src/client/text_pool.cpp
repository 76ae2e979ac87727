#include "client/text_pool.hpp"

namespace vireon::relay_client {

std::string TextPool::take() {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return {};
  std::string text = std::move(kept_.back());
  kept_.pop_back();
  return text;
}

void TextPool::give(std::string text) {
  if (text.capacity() < kSmallest) return;
  text.clear();
  std::lock_guard lock(mutex_);
  if (kept_.size() < kKept) kept_.push_back(std::move(text));
}

std::size_t TextPool::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace vireon::relay_client
