#pragma once
// The TCP side of the stand-in's WebSocket connections. It can play a relay that is slow to let go
// of a connection: after a closing handshake it keeps TCP open for a set time, or until the client
// closes it, before it closes its own side.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace vireon::standin {

class HoldingStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;
  // Told at the end of each hold whether the client closed the connection during it, and when
  // (counted from the end of the closing handshake).
  using HoldEnd = std::function<void(std::optional<std::chrono::milliseconds> client_closed_after)>;

  // hold: zero closes at once after the handshake; milliseconds::max() waits for the client.
  HoldingStream(boost::asio::ip::tcp::socket socket, std::chrono::milliseconds hold, HoldEnd on_hold_end)
      : next_(std::move(socket)), hold_(hold), on_hold_end_(std::move(on_hold_end)) {}

  executor_type get_executor() { return next_.get_executor(); }
  boost::beast::tcp_stream& next_layer() { return next_; }
  const boost::beast::tcp_stream& next_layer() const { return next_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

  // The WebSocket layer's last step of a closing handshake (found by argument-dependent lookup):
  // the hold, then the usual teardown of the TCP stream.
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, HoldingStream& stream, Handler&& handler) {
    if (stream.hold_.count() <= 0) {
      async_teardown(role, stream.next_, std::forward<Handler>(handler));
      return;
    }
    boost::asio::co_spawn(stream.get_executor(), stream.hold_open(),
                          [&stream, role, handler = std::forward<Handler>(handler)](std::exception_ptr) mutable {
                            async_teardown(role, stream.next_, std::move(handler));
                          });
  }

 private:
  boost::asio::awaitable<void> hold_open();

  boost::beast::tcp_stream next_;
  std::chrono::milliseconds hold_;
  HoldEnd on_hold_end_;
};

}  // namespace vireon::standin
