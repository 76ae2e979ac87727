#pragma once
// A blocking HTTP/1.1 client over a plain socket, for tests that need to see the wire.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/header_map.hpp"

namespace vireon::testing {

struct RawResponse {
  unsigned status = 0;
  HeaderMap headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const {
    auto v = headers.get(name);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
  }
};

// "METHOD target HTTP/1.1" with Host 127.0.0.1:port, the extra header lines, and a
// content-length for a body (when given).
std::string make_request(std::string_view method, std::string_view target, std::uint16_t port,
                         std::vector<std::pair<std::string, std::string>> headers = {},
                         std::optional<std::string> body = std::nullopt);

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  bool connected() const { return connected_; }

  bool send(std::string_view bytes);
  // One response; for the answer to a HEAD request pass head = true. nullopt on error or close.
  std::optional<RawResponse> read_response(bool head = false);
  // Status line and headers only; the body is then read with read_some.
  std::optional<RawResponse> read_head();
  // After read_head of a chunked answer: the next chunk's data; "" for the last chunk, nullopt on
  // error, close or time-out.
  std::optional<std::string> read_chunk();
  // Whatever arrives next (already buffered bytes first); empty on close, error or time-out.
  std::string read_some();
  // Whether the server closes the connection (end of stream or reset) within the time-out.
  bool closed_by_server();
  // Sends one request and reads its response.
  std::optional<RawResponse> exchange(std::string_view method, std::string_view target,
                                      std::vector<std::pair<std::string, std::string>> headers = {},
                                      std::optional<std::string> body = std::nullopt);
  // Ends the sending side only (a half close).
  void shutdown_send();
  void close();

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::uint16_t port_;
  std::chrono::milliseconds timeout_;
  bool connected_ = false;
};

// A simple GET (or other method) on a fresh connection.
std::optional<RawResponse> fetch(std::uint16_t port, std::string_view method, std::string_view target,
                                 std::vector<std::pair<std::string, std::string>> headers = {},
                                 std::optional<std::string> body = std::nullopt);

}  // namespace vireon::testing
