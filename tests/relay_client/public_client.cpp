/*
 * Drives one HTTP/1.1 exchange over a blocking loopback TCP socket. One response parser and one
 * buffer are kept across calls, and each read resumes that parser where the last read stopped. The
 * reads therefore go in order: read_head, then read_body_at_least any number of times, then
 * read_to_end. close ignores errors, so a test can leave partway through an answer.
 */
#include "public_client.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace vireon::relay_client::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;

PublicClient::PublicClient(std::uint16_t port) : socket_(io_) {
  socket_.connect({asio::ip::address_v4::loopback(), port});
  // This asks the kernel to time out a blocked receive on this socket after 15 seconds.
  timeval limit{15, 0};
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // The parser's default body limit is lifted so that an answer of any size can be read into the
  // string body.
  parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
}

void PublicClient::send(const std::string& method, const std::string& target, const std::string& host,
                        const std::string& body, const std::vector<std::pair<std::string, std::string>>& fields) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http::field::host, host);
  for (const auto& [name, value] : fields) req.insert(name, value);
  // prepare_payload, which sets the length field, runs only for a non-empty body, so a bodiless
  // request carries no length field.
  if (!body.empty()) {
    req.body() = body;
    req.prepare_payload();
  }
  http::write(socket_, req);
}

bool PublicClient::read_head() {
  boost::system::error_code ec;
  http::read_header(socket_, buffer_, parser_, ec);
  return !ec;
}

bool PublicClient::read_body_at_least(std::size_t n) {
  while (body().size() < n) {
    // Once the parser has finished with fewer than n bytes, the answer was shorter than n, and
    // further reads cannot help.
    if (parser_.is_done()) return false;
    boost::system::error_code ec;
    http::read_some(socket_, buffer_, parser_, ec);
    if (ec) return false;
  }
  return true;
}

bool PublicClient::read_to_end() {
  boost::system::error_code ec;
  http::read(socket_, buffer_, parser_, ec);
  return !ec;
}

void PublicClient::close() {
  boost::system::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

}  // namespace vireon::relay_client::test
