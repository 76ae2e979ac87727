#pragma once
// Test support: a plain HTTP/1.1 client for the stand-in relay's public port that reads the answer
// bit by bit, so a test can look at the first bytes before the answer has ended, or go away halfway.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vireon::relay_client::test {

class PublicClient {
 public:
  // Connects to 127.0.0.1:port; every read gives up after 15 seconds.
  explicit PublicClient(std::uint16_t port);

  // Sends one request with the given Host field (and a body when not empty).
  void send(const std::string& method, const std::string& target, const std::string& host, const std::string& body = "",
            const std::vector<std::pair<std::string, std::string>>& fields = {});

  // Reads up to the end of the answer's head; false when the connection ended first.
  bool read_head();
  unsigned status() const { return parser_.get().result_int(); }
  std::string field(const std::string& name) const { return std::string(parser_.get()[name]); }
  // Reads until at least n body bytes have arrived (false when the answer or connection ended first).
  bool read_body_at_least(std::size_t n);
  // Reads to the end of the answer; false when the connection ended before it.
  bool read_to_end();
  const std::string& body() const { return parser_.get().body(); }
  void close();

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::response_parser<boost::beast::http::string_body> parser_;
};

}  // namespace vireon::relay_client::test
