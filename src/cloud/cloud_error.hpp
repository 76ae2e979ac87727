#pragma once
// The failure of one call to the cloud API.
//
// Network: every failure that is not an HTTP status (no connection, TLS, the time-out, an unusable
// base URL, a 2xx body that cannot be read or is not the expected record); it holds the HTTP
// client's error text. Http: the cloud answered with a status outside 200-299; it holds the
// status and the body text (UTF-8 with invalid sequences replaced; empty when unreadable).
#include <cstdint>
#include <string>

namespace vireon::cloud {

struct CloudError {
  enum class Kind { Network, Http };

  Kind kind = Kind::Network;
  std::string network_error;  // Network
  std::uint16_t status = 0;   // Http
  std::string body;           // Http

  static CloudError network(std::string error) { return {Kind::Network, std::move(error), 0, {}}; }
  static CloudError http(std::uint16_t status, std::string body) { return {Kind::Http, {}, status, std::move(body)}; }

  bool is_network() const noexcept { return kind == Kind::Network; }
};

// "network error: {error}" or "HTTP {status}: {body}".
std::string display_cloud_error(const CloudError& error);

}  // namespace vireon::cloud
