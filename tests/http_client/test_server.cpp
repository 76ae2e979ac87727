/*
 * Runs a loopback HTTP/1.1 server for tests on its own thread, where each accepted connection
 * becomes a Peer that the test's handler coroutine drives. A Peer pairs the socket with a buffer
 * of bytes already read but not yet used, so read_request can serve back-to-back keep-alive
 * requests. answer_each and http_answer build the usual request/response handlers. Gate and
 * eventually poll on short timers so a coroutine and the test thread can wait on each other. The
 * constructor binds, spawns the accept loop and only then starts the thread; the destructor stops
 * the context and joins.
 */
#include "test_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace vireon::http_client::testing {
namespace {

// Errors land in ec instead of being thrown, so each coroutine here checks ec after its await and
// turns failure into a return value.
auto use_ec(boost::system::error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

}  // namespace

// Linear scan with ASCII case folding, so has("content-length") matches a header sent as
// "Content-Length".
bool RawRequest::has(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals_ascii(h.name, name)) return true;
  return false;
}

// Only the first matching header counts; an absent header and an empty value both give "", and has
// tells them apart.
std::string RawRequest::get(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals_ascii(h.name, name)) return h.value;
  return {};
}

// async_read_until may read past the blank line, and head_end counts through "\r\n\r\n". For
// buffer_ "GET / HTTP/1.1\r\nA: b\r\n\r\nxyz", head_end is 24, so head takes the terminator and
// buffer_ keeps "xyz" for the body or the next request.
asio::awaitable<std::optional<RawRequest>> Peer::read_request() {
  boost::system::error_code ec;
  std::size_t head_end =
      co_await asio::async_read_until(socket_, asio::dynamic_buffer(buffer_), "\r\n\r\n", use_ec(ec));
  if (ec) co_return std::nullopt;
  std::string head = buffer_.substr(0, head_end);
  buffer_.erase(0, head_end);
  RawRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  // The request line is split at its first two spaces: "GET /a HTTP/1.1" gives method "GET" and
  // target "/a".
  auto first_space = request_line.find(' ');
  auto second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // Starts after the request line; head always ends in "\r\n\r\n", so the empty line before the
  // end stops the loop.
  for (std::size_t at = line_end + 2; at < head.size();) {
    std::size_t end = head.find("\r\n", at);
    std::string line = head.substr(at, end - at);
    at = end + 2;
    if (line.empty()) break;
    auto colon = line.find(':');
    // Leading spaces after the colon are dropped, trailing ones are kept, and the name is kept as
    // sent.
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.push_back(HeaderPair{line.substr(0, colon), value});
  }
  // Content-Length alone decides the body size; without it the body is empty.
  std::size_t length = request.has("content-length") ? std::stoul(request.get("content-length")) : 0;
  // Only the shortfall is read, because buffer_ may already hold part of the body: with length 10
  // and 4 bytes buffered, exactly 6 more are read.
  if (buffer_.size() < length) {
    co_await asio::async_read(socket_, asio::dynamic_buffer(buffer_), asio::transfer_exactly(length - buffer_.size()),
                              use_ec(ec));
    if (ec) co_return std::nullopt;
  }
  // Erasing the body leaves buffer_ starting at the next request's bytes.
  request.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  co_return request;
}

// Returns false on failure so handlers can stop their loop.
asio::awaitable<bool> Peer::write(std::string_view bytes) {
  boost::system::error_code ec;
  co_await asio::async_write(socket_, asio::buffer(bytes), use_ec(ec));
  co_return !ec;
}

// Polls every 10 ms with a non-blocking one-byte read. would_block means the connection is still
// open. Any other error, such as end of stream or reset, means closed. Bytes that do arrive are
// discarded and polling goes on.
asio::awaitable<bool> Peer::wait_closed(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(socket_.get_executor());
  socket_.non_blocking(true);
  while (std::chrono::steady_clock::now() < deadline) {
    char byte;
    boost::system::error_code ec;
    socket_.read_some(asio::buffer(&byte, 1), ec);
    if (ec && ec != asio::error::would_block) co_return true;  // end of stream or reset
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(use_ec(ec));
  }
  co_return false;
}

// The timer's error is ignored, so a cancelled wait simply returns early.
asio::awaitable<void> Peer::sleep(std::chrono::milliseconds time) {
  asio::steady_timer timer(socket_.get_executor(), time);
  boost::system::error_code ec;
  co_await timer.async_wait(use_ec(ec));
}

// Port 0 lets the system pick a free port, read back after binding. The accept loop is spawned
// before run() starts, so the context has work and does not return at once.
TestServer::TestServer(Handler handler)
    : handler_(std::move(handler)), acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(context_, accept_loop(), asio::detached);
  thread_ = std::thread([this] { context_.run(); });
}

// stop() makes run() return, abandoning pending coroutines. The join must come before the members
// that the thread uses are destroyed.
TestServer::~TestServer() {
  context_.stop();
  thread_.join();
}

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Ends on the first accept error. Indexes come from fetch_add, so they are 0-based in accept order
// and connections() counts accepted sockets.
asio::awaitable<void> TestServer::accept_loop() {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(use_ec(ec));
    if (ec) co_return;
    int index = connections_.fetch_add(1);
    asio::co_spawn(
        context_,
        [this, socket = std::move(socket), index]() mutable -> asio::awaitable<void> {
          Peer peer(std::move(socket), index);
          co_await handler_(peer);
        },
        asio::detached);
  }
}

// Loops until read_request yields none (closed or failed) or a write fails, one request and one
// response at a time.
TestServer::Handler answer_each(std::function<std::string(const RawRequest&)> respond) {
  return [respond](Peer& peer) -> asio::awaitable<void> {
    while (auto request = co_await peer.read_request())
      if (!co_await peer.write(respond(*request))) break;
  };
}

// The reason phrase is always "X", and Content-Length comes last from the body: http_answer(204,
// {}, "") gives "HTTP/1.1 204 X\r\nContent-Length: 0\r\n\r\n".
std::string http_answer(int status, const std::vector<std::string>& header_lines, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& line : header_lines) out += line + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

// Polls every 5 ms on the awaiting coroutine's executor and reports is_open() after the loop, so a
// gate opened right at the deadline still counts.
asio::awaitable<bool> Gate::wait(std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!is_open() && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(std::chrono::milliseconds(5));
    boost::system::error_code ec;
    co_await timer.async_wait(use_ec(ec));
  }
  co_return is_open();
}

// pred is checked before the deadline, so a predicate that already holds returns true without
// sleeping; this blocks the calling thread.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vireon::http_client::testing
