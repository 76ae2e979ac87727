#pragma once
// The WebSocket connection to the relay, over TCP or TLS. One read and one write may be in flight at
// the same time (the two halves of the connection); every operation must be started from the
// connection's strand, executor().
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/expected.hpp"

namespace vireon::relay_client {

// One item of the incoming message stream. Pings and pongs are answered and absorbed by the
// WebSocket layer and never show here.
struct RelayFrame {
  enum class Type { Text, Binary, Close, Error };
  Type type = Type::Error;
  std::string text;                         // Text: the message; Error: the error text
  std::optional<std::uint16_t> close_code;  // Close: none when the close frame carried no code
  std::string close_reason;                 // Close
};

class RelaySocket {
 public:
  virtual ~RelaySocket() = default;
  // The strand every operation on this connection runs on.
  virtual boost::asio::any_io_executor executor() const = 0;
  // The executor of the context the strand runs on, for tasks of their own.
  virtual boost::asio::any_io_executor io_executor() const = 0;
  // Sends one text frame; the caller keeps the text alive until the write has completed.
  virtual boost::asio::awaitable<boost::system::error_code> async_write_text(const std::string& text) = 0;
  // The next message; after a Close or an Error the stream has ended. A close frame is reported as
  // soon as it arrives: the closing reply and the wait for the relay to close TCP go on behind it,
  // bounded by the connection's closing time-out.
  virtual boost::asio::awaitable<RelayFrame> async_read_frame() = 0;
};

// The two halves of one connection. They share it; the WebSocket layer lets one read and one write
// use it at a time.
struct RelayWriteHalf {
  std::shared_ptr<RelaySocket> socket;
};
struct RelayReadHalf {
  std::shared_ptr<RelaySocket> socket;
};

// How long the client waits, after the closing handshake, for the relay to close TCP before it
// closes the connection itself.
inline constexpr std::chrono::milliseconds kClosingTimeout{5'000};

// Opens a WebSocket client connection to url ("ws://host[:port]/path" or "wss://..."): name lookup,
// TCP, for wss TLS with the system's root certificates, SNI and a host-name check, then the opening
// handshake with only the standard request headers. The connection runs on a new strand of
// executor's context. The error is the failure's text.
boost::asio::awaitable<Expected<std::shared_ptr<RelaySocket>, std::string>> async_connect_relay(
    std::string url, boost::asio::any_io_executor executor,
    std::chrono::milliseconds closing_timeout = kClosingTimeout);

}  // namespace vireon::relay_client
