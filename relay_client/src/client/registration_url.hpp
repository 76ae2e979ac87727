#pragma once
// Where the tunnel client registers: the relay base URL turned into its WebSocket address.
#include <string>
#include <string_view>

namespace vireon::relay_client {

// Trailing "/" removed (all of them); "ws://" and "wss://" kept, "https://" becomes "wss://",
// "http://" becomes "ws://", anything else gets "wss://" in front; then "/_tunnel/register".
// Scheme prefixes are compared byte for byte, case-sensitively.
std::string registration_url(std::string_view relay_base_url);

}  // namespace vireon::relay_client
