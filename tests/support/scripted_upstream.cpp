#include "tests/support/scripted_upstream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vireon::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

struct ScriptedUpstream::Impl {
  asio::io_context ctx;
  tcp::acceptor acceptor{ctx};
  Script script;
  std::atomic<int>* released = nullptr;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
};

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string head_text(const ScriptedReply& reply, std::size_t length) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status,
                                 std::string(http::obsolete_reason(static_cast<http::status>(reply.status))));
  for (const auto& h : reply.headers) head += h.name + ": " + h.value + "\r\n";
  if (reply.chunked) head += "transfer-encoding: chunked\r\n";
  else head += fmt::format("content-length: {}\r\n", length);
  head += "\r\n";
  return head;
}

std::string chunk_text(const std::string& data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

// Sends one reply; false when the connection must be closed afterwards.
asio::awaitable<bool> send_reply(tcp::socket& socket, const ScriptedReply& reply, std::atomic<int>& released) {
  if (reply.silent) {
    char byte = 0;
    for (;;) {
      auto [rec, rn] = co_await socket.async_read_some(asio::buffer(&byte, 1), kTuple);
      if (rec) break;
    }
    ++released;
    co_return false;
  }
  auto reset = [&]() {
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  };
  asio::steady_timer timer(socket.get_executor());
  auto pause = [&]() -> asio::awaitable<void> {
    if (reply.pause.count() == 0) co_return;
    timer.expires_after(reply.pause);
    co_await timer.async_wait(kTuple);
  };
  if (!reply.chunked) {
    std::size_t length = reply.shared_body ? reply.shared_body->size() : 0;
    for (const auto& p : reply.pieces) length += p.size();
    const std::string head = head_text(reply, reply.cut_off ? reply.declared_length : length);
    std::vector<asio::const_buffer> buffers{asio::buffer(head)};
    for (const auto& p : reply.pieces) buffers.push_back(asio::buffer(p));
    if (reply.shared_body) buffers.push_back(asio::buffer(*reply.shared_body));
    auto [ec, n] = co_await asio::async_write(socket, buffers, kTuple);
    if (reply.reset) reset();
    co_return !ec && !reply.cut_off && !reply.reset;
  }
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(head_text(reply, 0)), kTuple);
  if (ec) co_return false;
  for (const auto& piece : reply.pieces) {
    co_await pause();
    auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(chunk_text(piece)), kTuple);
    if (wec) co_return false;
  }
  if (reply.endless && !reply.pieces.empty()) {
    for (;;) {
      co_await pause();
      auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(chunk_text(reply.pieces.back())), kTuple);
      if (wec) {
        ++released;
        co_return false;
      }
    }
  }
  if (reply.reset) reset();
  if (reply.cut_off || reply.reset) co_return false;
  auto [eec, en] = co_await asio::async_write(socket, asio::buffer(std::string("0\r\n\r\n")), kTuple);
  co_return !eec;
}

asio::awaitable<void> serve(ScriptedUpstream::Impl* impl, tcp::socket socket) {
  boost::beast::flat_buffer buffer;
  boost::system::error_code nodelay_ec;
  socket.set_option(tcp::no_delay(true), nodelay_ec);
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    auto [ec, n] = co_await http::async_read(socket, buffer, parser, kTuple);
    if (ec) break;
    auto& req = parser.get();
    RecordedRequest rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    for (const auto& f : req) rec.headers.append(f.name_string(), f.value());
    rec.body = req.body();
    {
      std::lock_guard lock(impl->mutex);
      impl->requests.push_back(rec);
    }
    auto reply = impl->script(rec);
    if (!co_await send_reply(socket, reply, *impl->released)) break;
    if (!req.keep_alive()) break;
  }
  boost::system::error_code ignored;
  if (socket.is_open()) socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

asio::awaitable<void> accept_loop(ScriptedUpstream::Impl* impl) {
  for (;;) {
    auto [ec, socket] = co_await impl->acceptor.async_accept(kTuple);
    if (ec) co_return;
    asio::co_spawn(impl->ctx, serve(impl, std::move(socket)), asio::detached);
  }
}

}  // namespace

ScriptedUpstream::ScriptedUpstream(Script script, unsigned threads) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->released = &released_;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->ctx, accept_loop(impl_.get()), asio::detached);
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([impl = impl_.get()] { impl->ctx.run(); });
}

// Stopping the context and then destroying it (with the Impl) destroys the coroutines still open.
ScriptedUpstream::~ScriptedUpstream() {
  impl_->ctx.stop();
  for (auto& t : threads_) t.join();
}

std::string ScriptedUpstream::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

std::vector<RecordedRequest> ScriptedUpstream::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool ScriptedUpstream::wait_released(int count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (released_.load() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return released_.load() >= count;
}

}  // namespace vireon::testing
