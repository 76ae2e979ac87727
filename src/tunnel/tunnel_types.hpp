#pragma once
// The running tunnel as the API shows it, and the entries of the live tunnel event stream.
//
// Both are plain values: AppState keeps a TunnelSlot (the optional TunnelInfo) under its tunnel
// lock and sends TunnelEvents on its broadcast channel; every subscriber receives its own copy.
// Their JSON and Server-Sent-Events forms are in tunnel/tunnel_json.hpp.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/header_map.hpp"

namespace vireon::tunnel {

// A UTC date and time with nanoseconds.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct TunnelInfo {
  std::string url;                       // the public URL the relay assigned
  std::optional<std::string> subdomain;  // as requested at start (none when not requested)
  UtcTime started_at;                    // when the relay registration completed
  bool operator==(const TunnelInfo&) const = default;
};

// What AppState keeps under its tunnel lock (sync::RwLock<TunnelSlot>): the running tunnel, if
// any, and whether a start is between its active check and its recording. Both are read and set
// in one locked step, so two overlapping starts never both register with the relay.
struct TunnelSlot {
  std::optional<TunnelInfo> info;
  bool start_in_progress = false;
};

// A request that reached the forwarder, published before it is sent upstream.
struct TunnelRequestEvent {
  std::string id;       // the forwarder's request id (UUID v4, lower case)
  std::int64_t ts = 0;  // milliseconds since the Unix epoch when built
  std::string method;
  std::string path;                 // path and query
  std::vector<HeaderPair> headers;  // the headers passed on upstream
  std::string body_preview;
  bool operator==(const TunnelRequestEvent&) const = default;
};

// The answer to a forwarded request (or the failure text in place of its preview).
struct TunnelResponseEvent {
  std::string id;
  std::int64_t ts = 0;
  std::uint16_t status = 0;
  std::vector<HeaderPair> headers;
  std::string body_preview;
  bool operator==(const TunnelResponseEvent&) const = default;
};

// Tagged by "type": tunnel_request or tunnel_response.
using TunnelEvent = std::variant<TunnelRequestEvent, TunnelResponseEvent>;

}  // namespace vireon::tunnel
