#pragma once
// What every request of one ephemeral forwarder shares. Copies share all members.
#include <memory>
#include <optional>
#include <string>

#include "sync/broadcast.hpp"
#include "tunnel/set_once.hpp"
#include "tunnel/tunnel_types.hpp"

namespace vireon::tunnel {

using EventSender = sync::BroadcastSender<TunnelEvent>;

struct ForwarderState {
  std::shared_ptr<const std::string> upstream_url;                    // the MCP server URL as given
  std::shared_ptr<const std::optional<std::string>> upstream_origin;  // url_origin of it
  std::shared_ptr<SetOnceText> public_url;                            // filled once registration returned
  EventSender events;

  // upstream_url, its origin, an empty public URL and the event sender.
  static ForwarderState make(std::string upstream_url, EventSender events);
};

}  // namespace vireon::tunnel
