#pragma once
#include <string>

#include "client/tunnel_message.hpp"
#include "sync/unbounded_queue.hpp"

namespace vireon::relay {

// The sending side of the relay session's outgoing queue; every request task holds one.
using OutgoingSender = sync::UnboundedSender<std::string>;
using OutgoingReceiver = sync::UnboundedReceiver<std::string>;

// Writes the message in its compact form and queues it as one text; false when the queue is closed
// (the writer has ended). Never waits.
inline bool send_tunnel_message(OutgoingSender& queue, TunnelMessage message) {
  return queue.send(serialize_tunnel_message(message));
}

}  // namespace vireon::relay
