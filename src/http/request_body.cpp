#include "http/request_body.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <string_view>

#include "http/head_convert.hpp"
#include "log/log.hpp"

namespace vireon::http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

namespace {

constexpr auto kTok = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadRoom = 64 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

BodyFailure cut_short() { return BodyFailure{false, "connection closed before the body was complete"}; }

// The parser waits for the rest of a line of chunked framing (a chunk's size, the line end after
// its data, a trailer). Those lines end with CRLF: a bare LF among the bytes it holds back means the
// framing is broken, and waiting for more would wait for ever.
bool bare_line_feed(std::string_view held) {
  for (auto lf = held.find('\n'); lf != std::string_view::npos; lf = held.find('\n', lf + 1)) {
    if (lf == 0 || held[lf - 1] != '\r') return true;
  }
  return false;
}

// Parses what has been received. nullopt: the parser wants more.
std::optional<Expected<std::string, BodyFailure>> parse_received(boost::beast::flat_buffer& received,
                                                                 RequestParser& p) {
  while (received.size() > 0 && !p.is_done()) {
    boost::beast::error_code ec;
    auto n = p.put(received.data(), ec);
    received.consume(n);
    if (ec == bhttp::error::need_more || (!ec && n == 0)) break;
    if (ec == bhttp::error::body_limit) return unexpected(BodyFailure{true, {}});
    if (ec) return unexpected(BodyFailure{false, ec.message()});
  }
  if (p.is_done()) return std::move(p.get().body());
  if (p.chunked() &&
      bare_line_feed(std::string_view(static_cast<const char*>(received.data().data()), received.size())))
    return unexpected(BodyFailure{false, "bad chunk"});
  return std::nullopt;
}

}  // namespace

asio::awaitable<Expected<std::string, BodyFailure>> read_request_body(BodyWire wire, RequestParser& p,
                                                                      std::uint64_t limit, bool& continue_sent) {
  if (p.is_done()) co_return std::move(p.get().body());
  if (auto length = p.content_length(); length && *length > limit) co_return unexpected(BodyFailure{true, {}});
  p.body_limit(limit);
  for (;;) {
    if (auto parsed = parse_received(wire.received, p)) co_return std::move(*parsed);
    // The body is the handler's to read: the watch's read, if any, completes first, and what it
    // read is parsed before the socket is read again.
    if (wire.watch.pending()) {
      co_await wire.watch.settle();
      continue;
    }
    if (wire.watch.ended()) co_return unexpected(cut_short());
    if (!continue_sent && expects_continue(p.get())) {
      continue_sent = true;
      log::flush_thread_lines();
      auto [ec, n] = co_await asio::async_write(wire.stream, asio::buffer(kContinue), kTok);
      if (ec) co_return unexpected(BodyFailure{false, ec.message()});
    }
    auto [ec, n] = co_await wire.stream.async_read_some(wire.received.prepare(kReadRoom), kTok);
    if (ec == asio::error::eof) co_return unexpected(cut_short());
    if (ec) co_return unexpected(BodyFailure{false, ec.message()});
    wire.received.commit(n);
  }
}

}  // namespace vireon::http
