#include "client/tunnel_connect.hpp"

#include <boost/asio/co_spawn.hpp>

#include "client/registration.hpp"
#include "client/tunnel_http_client.hpp"

namespace vireon::relay_client {

namespace asio = boost::asio;

asio::awaitable<Expected<std::string, std::string>> tunnel_connect(std::string relay_base_url, std::string tunnel_token,
                                                                   std::optional<std::string> subdomain,
                                                                   std::uint16_t local_port, OnConnected on_connected,
                                                                   OnClosed on_closed, TunnelOptions options) {
  auto registered = co_await async_register(std::move(relay_base_url), std::move(tunnel_token), std::move(subdomain),
                                            options.terminal, options.closing_timeout);
  if (!registered) co_return unexpected(std::move(registered.error()));
  std::string public_url = registered->public_url;
  auto socket = std::move(registered->socket);

  std::string local_base_url = "http://localhost:" + std::to_string(local_port);
  std::shared_ptr<LocalHttpClient> client = options.http_client;
  if (!client) {
    try {
      client = make_tunnel_http_client(socket->io_executor());
    } catch (const std::exception&) {
      co_return unexpected(std::string("Failed to build tunnel HTTP client"));
    }
  }

  if (on_connected) on_connected(public_url);
  auto strand = socket->executor();
  asio::co_spawn(
      strand,
      tunnel_session(RelayWriteHalf{socket}, RelayReadHalf{socket}, std::move(local_base_url), std::move(client),
                     std::move(on_closed), SessionOptions{options.terminal, options.head_timeout}),
      [](std::exception_ptr) {});
  co_return public_url;
}

}  // namespace vireon::relay_client
