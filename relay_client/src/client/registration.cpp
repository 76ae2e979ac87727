/*
 * Registers a tunnel with the relay. It connects to the registration URL, sends the register
 * request with the token and optional subdomain, then reads frames until an acknowledgement
 * arrives. A subdomain offer is answered by asking the terminal and sending the pick, and then
 * reading goes on. Each failure ends the coroutine with a message naming its stage; success hands
 * back the open socket and the acknowledged URL.
 */
#include "client/registration.hpp"

#include <boost/asio/this_coro.hpp>

#include "client/registration_frames.hpp"
#include "client/registration_url.hpp"
#include "client/subdomain_prompt.hpp"

namespace vireon::relay_client {

namespace asio = boost::asio;

asio::awaitable<Expected<Registered, std::string>> async_register(std::string relay_base_url, std::string tunnel_token,
                                                                  std::optional<std::string> subdomain,
                                                                  Terminal terminal,
                                                                  std::chrono::milliseconds closing_timeout) {
  auto executor = co_await asio::this_coro::executor;
  auto connected = co_await async_connect_relay(registration_url(relay_base_url), executor, closing_timeout);
  if (!connected) co_return unexpected("Failed to connect to relay: " + connected.error());
  std::shared_ptr<RelaySocket> socket = std::move(*connected);

  if (auto ec = co_await socket->async_write_text(register_request_text(tunnel_token, subdomain)))
    co_return unexpected("Failed to send registration: " + ec.message());

  for (;;) {
    RelayFrame frame = co_await socket->async_read_frame();
    switch (frame.type) {
      // Binary frames are skipped and reading goes on.
      case RelayFrame::Type::Binary: continue;
      case RelayFrame::Type::Close:
        // A close without a code gets a fixed message; with one, the relay's close reason is
        // passed on.
        if (!frame.close_code) co_return unexpected(std::string("Authentication failed: relay closed connection"));
        co_return unexpected("Authentication failed: " + frame.close_reason);
      case RelayFrame::Type::Error: co_return unexpected("WebSocket error: " + frame.text);
      case RelayFrame::Type::Text: break;
    }
    // The acknowledgement is tried first, so a text that parses as both counts as an
    // acknowledgement.
    if (auto ack = read_register_ack(frame.text)) co_return Registered{std::move(socket), std::move(ack->url)};
    auto offer = read_subdomain_offer(frame.text);
    if (!offer) continue;  // neither acknowledgement nor offer: skipped
    auto pick = answer_subdomain_offer(offer->subdomains, terminal);
    if (!pick) co_return unexpected(std::move(pick.error()));
    if (auto ec = co_await socket->async_write_text(subdomain_pick_text(*pick)))
      co_return unexpected("Failed to send subdomain pick: " + ec.message());
  }
}

}  // namespace vireon::relay_client
