#pragma once
// Registering with the relay: connect, send the registration, answer offers, wait for the
// acknowledgement. tunnel_connect builds on it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "client/relay_socket.hpp"
#include "client/terminal.hpp"
#include "core/expected.hpp"

namespace vireon::relay_client {

struct Registered {
  std::shared_ptr<RelaySocket> socket;  // frames after the acknowledgement are still unread
  std::string public_url;
};

// The registration steps up to and including the acknowledgement; the error is the failure text
// the caller reports ("Failed to connect to relay: ...", "Authentication failed: ...", ...).
boost::asio::awaitable<Expected<Registered, std::string>> async_register(
    std::string relay_base_url, std::string tunnel_token, std::optional<std::string> subdomain, Terminal terminal,
    std::chrono::milliseconds closing_timeout = kClosingTimeout);

}  // namespace vireon::relay_client
