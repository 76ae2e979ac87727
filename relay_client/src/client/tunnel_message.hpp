#pragma once
// The messages that pass between the relay and the tunnel client once the registration is done:
// one compact JSON object per WebSocket text frame, tagged by its member "kind".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/expected.hpp"

namespace vireon::relay_client {

// Header fields as a message carries them: one value per name.
using HeaderFields = std::map<std::string, std::string>;

// A public request to be served (relay to client).
struct TunnelRequest {
  std::string id;
  std::string method;
  std::string path;  // with its query, if any
  HeaderFields headers;
  std::optional<std::string> body;  // standard Base64; none when the request has no body
  bool operator==(const TunnelRequest&) const = default;
};

// The head of the local answer (client to relay).
struct ResponseHead {
  std::string id;
  std::uint16_t status = 0;
  HeaderFields headers;
  bool operator==(const ResponseHead&) const = default;
};

// One piece of the local answer's body in standard Base64; the closing chunk has empty data and
// last set (client to relay).
struct ResponseChunk {
  std::string id;
  std::string data;
  bool last = false;
  bool operator==(const ResponseChunk&) const = default;
};

// Why a request could not be answered (client to relay).
struct ResponseError {
  std::string id;
  std::string message;
  bool operator==(const ResponseError&) const = default;
};

// Stop serving a request (relay to client).
struct Cancel {
  std::string id;
  bool operator==(const Cancel&) const = default;
};

using TunnelMessage = std::variant<TunnelRequest, ResponseHead, ResponseChunk, ResponseError, Cancel>;

// Reads the text of one frame: an object tagged by "kind" (anywhere among its members; unknown
// members ignored, a member given twice refused) or the positional array form (tag first, then
// every member in order). Nesting of 128 levels or more is refused. The error describes the fault.
Expected<TunnelMessage, std::string> deserialize_tunnel_message(std::string_view text);

// The compact JSON text of a message: "kind" first, then the members in their fixed order.
std::string serialize_tunnel_message(const TunnelMessage& message);

// The text of a piece of an answer that is not its last, the same as serialize_tunnel_message gives
// for ResponseChunk{id, base64_encode(bytes), false}, with the Base64 written straight into it;
// written into `out` (replacing what it held, reusing its room) and returned.
std::string response_chunk_text(std::string_view id, std::string_view bytes, std::string out = {});

}  // namespace vireon::relay_client
