#include "tests/http/support/raw_client.hpp"

#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vireon::testing {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

std::string make_request(std::string_view method, std::string_view target, std::uint16_t port,
                         std::vector<std::pair<std::string, std::string>> headers, std::optional<std::string> body) {
  std::string out;
  out += method;
  out += ' ';
  out += target;
  out += " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [n, v] : headers) has_host = has_host || iequals_ascii(n, "host");
  if (!has_host) out += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
  if (body) out += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  out += "\r\n";
  if (body) out += *body;
  return out;
}

RawClient::RawClient(std::uint16_t port, std::chrono::milliseconds timeout)
    : socket_(io_), port_(port), timeout_(timeout) {
  boost::system::error_code ec;
  socket_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  connected_ = !ec;
  if (!connected_) return;
}

bool RawClient::send(std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

namespace {

// The client's socket with a time-out on every read (a socket option cannot do this: Asio retries
// a receive that timed out).
class TimedStream {
 public:
  TimedStream(asio::ip::tcp::socket& socket, std::chrono::milliseconds timeout) : socket_(socket), timeout_(timeout) {}
  using executor_type = asio::ip::tcp::socket::executor_type;
  executor_type get_executor() { return socket_.get_executor(); }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    pollfd p{socket_.native_handle(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    if (ready <= 0) {
      ec = asio::error::timed_out;
      return 0;
    }
    return socket_.read_some(buffers, ec);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  asio::ip::tcp::socket& socket_;
  std::chrono::milliseconds timeout_;
};

RawResponse convert(const bhttp::response<bhttp::string_body>& msg) {
  RawResponse r;
  r.status = msg.result_int();
  for (const auto& f : msg) r.headers.append(f.name_string(), f.value());
  r.body = msg.body();
  return r;
}

}  // namespace

std::optional<RawResponse> RawClient::read_response(bool head) {
  for (;;) {  // interim answers (100 Continue) are skipped
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head);
    boost::system::error_code ec;
    TimedStream stream(socket_, timeout_);
    bhttp::read(stream, buffer_, parser, ec);
    if (ec) return std::nullopt;
    if (parser.get().result_int() >= 200) return convert(parser.get());
  }
}

std::optional<RawResponse> RawClient::read_head() {
  bhttp::response_parser<bhttp::string_body> parser;
  boost::system::error_code ec;
  TimedStream stream(socket_, timeout_);
  bhttp::read_header(stream, buffer_, parser, ec);
  if (ec) return std::nullopt;
  return convert(parser.get());
}

std::optional<std::string> RawClient::read_chunk() {
  boost::system::error_code ec;
  auto buffered = [&] { return std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size()); };
  auto fill = [&] {
    auto n = TimedStream(socket_, timeout_).read_some(buffer_.prepare(65536), ec);
    buffer_.commit(n);
    return !ec;
  };
  while (buffered().find("\r\n") == std::string_view::npos)
    if (!fill()) return std::nullopt;
  auto line_end = buffered().find("\r\n");
  std::size_t size = std::stoul(std::string(buffered().substr(0, line_end)), nullptr, 16);
  buffer_.consume(line_end + 2);
  while (buffer_.size() < size + 2)
    if (!fill()) return std::nullopt;
  std::string data(buffered().substr(0, size));
  buffer_.consume(size + 2);
  return data;
}

std::string RawClient::read_some() {
  if (buffer_.size() > 0) {
    std::string out(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    buffer_.consume(buffer_.size());
    return out;
  }
  char data[65536];
  boost::system::error_code ec;
  auto n = TimedStream(socket_, timeout_).read_some(asio::buffer(data), ec);
  if (ec) return {};
  return std::string(data, n);
}

bool RawClient::closed_by_server() {
  buffer_.consume(buffer_.size());
  char data[4096];
  for (;;) {
    boost::system::error_code ec;
    TimedStream(socket_, timeout_).read_some(asio::buffer(data), ec);
    if (ec == asio::error::eof || ec == asio::error::connection_reset) return true;
    if (ec) return false;  // time-out
  }
}

std::optional<RawResponse> RawClient::exchange(std::string_view method, std::string_view target,
                                               std::vector<std::pair<std::string, std::string>> headers,
                                               std::optional<std::string> body) {
  if (!send(make_request(method, target, port_, std::move(headers), std::move(body)))) return std::nullopt;
  return read_response(method == "HEAD");
}

void RawClient::shutdown_send() {
  boost::system::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}

void RawClient::close() {
  boost::system::error_code ec;
  socket_.close(ec);
}

std::optional<RawResponse> fetch(std::uint16_t port, std::string_view method, std::string_view target,
                                 std::vector<std::pair<std::string, std::string>> headers,
                                 std::optional<std::string> body) {
  RawClient client(port);
  if (!client.connected()) return std::nullopt;
  return client.exchange(method, target, std::move(headers), std::move(body));
}

}  // namespace vireon::testing
