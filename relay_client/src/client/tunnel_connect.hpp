#pragma once
// The entry of the relay tunnel client.
//
//   auto url = co_await relay_client::tunnel_connect(builtin::kRelayUrl, token, subdomain, forwarder_port,
//                                             on_connected, on_closed);
//   if (!url) fail("tunnel client failed: " + url.error());
//
// tunnel_connect registers with the relay (answering a subdomain offer, on the terminal when the
// choice is not obvious), calls on_connected(url) once the relay has acknowledged, starts the relay
// session as a task of its own and completes with the public URL. The session serves every tunnelled
// request against http://localhost:<local_port> and calls on_closed(evicted) once when it ends; there
// is no reconnection. On failure it completes with the error text and calls neither notification.
//
// It runs inside the caller's task; the terminal prompt blocks the calling thread until a line (or the
// end of input) arrives. The session runs on a strand of the caller's io_context.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/local_http.hpp"
#include "client/session.hpp"
#include "client/terminal.hpp"
#include "core/expected.hpp"

namespace vireon::relay_client {

using OnConnected = std::function<void(const std::string& public_url)>;

// What the program leaves at its defaults; tests change them.
struct TunnelOptions {
  // Where the prompt and the eviction notice go and the prompt's answer comes from.
  Terminal terminal = process_terminal();
  // Test only: a shorter wait for the local answer's head.
  std::chrono::milliseconds head_timeout = kHeadTimeout;
  // Test only: a shorter wait for the relay to close TCP once the closing handshake is done.
  std::chrono::milliseconds closing_timeout = kClosingTimeout;
  // Test only: the client that reaches the local server; none means the tunnel HTTP client (connect
  // time-out 5 s, idle connections closed after 90 s, at most 10 idle per host).
  std::shared_ptr<LocalHttpClient> http_client;
};

boost::asio::awaitable<Expected<std::string, std::string>> tunnel_connect(
    std::string relay_base_url, std::string tunnel_token, std::optional<std::string> subdomain,
    std::uint16_t local_port, OnConnected on_connected, OnClosed on_closed, TunnelOptions options = {});

}  // namespace vireon::relay_client
