#pragma once
// The written forms of the tunnel records: compact JSON with the members in a fixed order. A
// TunnelEvent's JSON holds no raw line break, so as a Server-Sent Event it is one data line.
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/tunnel_types.hpp"

namespace vireon::tunnel {

// {"url":…,"subdomain":… or null,"started_at":"2026-05-01T09:30:00.123Z"}
std::string tunnel_info_json(const TunnelInfo& info);
// {"active":true,"info":{…}} or {"active":false,"info":null}
std::string tunnel_status_json(const std::optional<TunnelInfo>& info);

// RFC 3339 in UTC: the fraction only when the nanoseconds are not zero, with 3, 6 or 9 digits
// (the fewest of these that hold it exactly), and "Z".
std::string started_at_text(UtcTime time);

// {"type":"tunnel_request","id":…,"ts":…,"method":…,"path":…,"headers":[[n,v],…],"body_preview":…}
// {"type":"tunnel_response","id":…,"ts":…,"status":…,"headers":[[n,v],…],"body_preview":…}
std::string tunnel_event_json(const TunnelEvent& event);

}  // namespace vireon::tunnel
