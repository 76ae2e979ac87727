#pragma once
// The stand-in relay's side of one tunnel client connection: the WebSocket upgrade on
// /_tunnel/register, the registration (token, offer, pick, acknowledgement), then the message
// exchange: requests out, answer frames routed to the public requests waiting for them.
// I/O thread only.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/tunnel_message.hpp"
#include "exchange.hpp"
#include "holding_stream.hpp"
#include "relay_state.hpp"

namespace vireon::standin {

class TunnelLink : public std::enable_shared_from_this<TunnelLink> {
 public:
  TunnelLink(boost::asio::ip::tcp::socket socket, std::shared_ptr<RelayState> state);

  // Serves the connection until it ends.
  void start();

  const std::string& subdomain() const { return subdomain_; }

  // Sends a public request as a `request` frame; its answer frames arrive on the returned exchange.
  std::shared_ptr<Exchange> open_exchange(relay_client::TunnelRequest request);
  // The public client went away: forget the exchange and tell the tunnel client.
  void cancel_exchange(const std::string& id);
  // The answer is complete.
  void close_exchange(const std::string& id);

  // Operator and test hooks.
  void send_text(std::string text);
  void send_binary(std::string bytes);
  void evict(std::string reason) { close(kCloseEvicted, std::move(reason)); }
  void close(std::uint16_t code, std::string reason);  // a close frame with this code
  void drop();                                         // the TCP connection closed without a close frame

 private:
  struct Outgoing {
    enum class Kind { Text, Binary, Close } kind;
    std::string payload;
    std::uint16_t code = 0;
  };

  boost::asio::awaitable<void> run();
  boost::asio::awaitable<bool> accept_upgrade();
  boost::asio::awaitable<std::optional<std::string>> register_client();
  boost::asio::awaitable<bool> play_script();
  boost::asio::awaitable<void> refuse(std::uint16_t code, std::string reason);
  boost::asio::awaitable<void> read_messages();
  boost::asio::awaitable<void> write_queued();
  void deliver(std::string_view text);
  Exchange* open_exchange_for(std::string_view id);  // none (logged) when the id has none
  void queue(Outgoing item);
  void end_exchanges();

  std::shared_ptr<RelayState> state_;
  boost::beast::websocket::stream<HoldingStream> ws_;
  std::string subdomain_;
  std::deque<Outgoing> outbox_;
  boost::asio::steady_timer wake_writer_;
  bool writer_done_ = false;
  bool ended_ = false;
  std::map<std::string, std::shared_ptr<Exchange>, std::less<>> exchanges_;
};

}  // namespace vireon::standin
