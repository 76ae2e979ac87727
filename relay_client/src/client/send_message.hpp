#pragma once
#include "client/outgoing_queue.hpp"
#include "client/tunnel_message.hpp"

namespace vireon::relay {

// Writes the message in its compact form and queues it as one text; false when the queue is closed
// (the writer has ended). Never waits.
inline bool send_tunnel_message(const OutgoingSender& queue, TunnelMessage message) {
  return queue.send(serialize_tunnel_message(message));
}

}  // namespace vireon::relay
