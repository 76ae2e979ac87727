#pragma once
// The written forms of the tunnel records: compact JSON for both, and the Server-Sent-Events form
// of a TunnelEvent.
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/tunnel_types.hpp"

namespace vireon::tunnel {

// {"type":"tunnel_request","id":…,"ts":…,"method":…,"path":…,"headers":[[n,v],…],"body_preview":…}
// {"type":"tunnel_response","id":…,"ts":…,"status":…,"headers":[[n,v],…],"body_preview":…}
std::string tunnel_event_json(const TunnelEvent& event);

// "data: " + the JSON form + "\n\n": always one data line, since the JSON holds no raw line break.
std::string tunnel_event_sse(const TunnelEvent& event);

// The keep-alive comment of the event stream.
inline constexpr std::string_view kSseKeepAlive = ":\n\n";

}  // namespace vireon::tunnel
