/*
 * Counts SendWindow's backlog under one mutex shared by senders and the writer. room_signal
 * registers a token while the backlog is at or above the limit. written_bytes and close take that
 * list under the lock and cancel its tokens outside it.
 */
#include "client/send_window.hpp"

namespace vireon::relay_client {

void SendWindow::queued(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  backlog_ += bytes;
}

void SendWindow::written(std::string text) {
  written_bytes(text.size());
  room_.give(std::move(text));
}

void SendWindow::written_bytes(std::size_t bytes) {
  std::vector<sync::CancellationToken> wake;
  {
    std::lock_guard lock(mutex_);
    // Clamped so that an unqueued or written count larger than the backlog leaves 0 instead of
    // wrapping around.
    backlog_ -= std::min(bytes, backlog_);
    if (backlog_ < limit_) wake.swap(waiting_);
  }
  for (auto& token : wake) token.cancel();
}

void SendWindow::close() {
  std::vector<sync::CancellationToken> wake;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake.swap(waiting_);
  }
  for (auto& token : wake) token.cancel();
}

bool SendWindow::has_room() const {
  std::lock_guard lock(mutex_);
  return closed_ || backlog_ < limit_;
}

sync::CancellationToken SendWindow::room_signal() {
  sync::CancellationToken token;
  {
    std::lock_guard lock(mutex_);
    if (!closed_ && backlog_ >= limit_) {
      waiting_.push_back(token);
      return token;
    }
  }
  token.cancel();
  return token;
}

std::size_t SendWindow::backlog() const {
  std::lock_guard lock(mutex_);
  return backlog_;
}

}  // namespace vireon::relay_client
