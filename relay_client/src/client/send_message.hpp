#pragma once
#include <memory>
#include <string>

#include "client/send_window.hpp"
#include "client/tunnel_message.hpp"
#include "sync/unbounded_queue.hpp"

namespace vireon::relay_client {

using OutgoingReceiver = sync::UnboundedReceiver<std::string>;

// The sending side of the relay session's outgoing queue; every request task holds one. It may
// carry the session's SendWindow, which counts what is queued and unsent and keeps the room of
// written texts.
class OutgoingSender {
 public:
  OutgoingSender(sync::UnboundedSender<std::string> texts, std::shared_ptr<SendWindow> window = nullptr)
      : texts_(std::move(texts)), window_(std::move(window)) {}

  // Queues the text; false (the text is dropped) once the writer has ended. Never waits.
  bool send(std::string text) {
    const std::size_t bytes = text.size();
    if (window_) window_->queued(bytes);
    if (texts_.send(std::move(text))) return true;
    if (window_) window_->unqueued(bytes);
    return false;
  }
  // Whether more may be read for sending now; when not, room_signal() is set once it may.
  bool has_room() const { return !window_ || window_->has_room(); }
  sync::CancellationToken room_signal() {
    if (window_) return window_->room_signal();
    sync::CancellationToken now;
    now.cancel();
    return now;
  }
  // An empty text, with room that an earlier one left when there is some.
  std::string take_room() { return window_ ? window_->take_room() : std::string(); }

 private:
  sync::UnboundedSender<std::string> texts_;
  std::shared_ptr<SendWindow> window_;
};

// Writes the message in its compact form and queues it as one text; false when the queue is closed
// (the writer has ended). Never waits.
inline bool send_tunnel_message(OutgoingSender& queue, TunnelMessage message) {
  return queue.send(serialize_tunnel_message(message));
}

}  // namespace vireon::relay_client
