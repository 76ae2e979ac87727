/*
 * Turns a source of events into a Server-Sent Events body. Each next() races one pull from the
 * source against a keep-alive timer. An event taken is always sent, and a timer that fires first
 * sends the keep-alive text. An ended source ends the body for good through ended_, while an error
 * or cancellation fails the chunk. sse_event frames one event's text as data lines.
 */
#include "http/sse.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vireon::http {

namespace asio = boost::asio;

std::string sse_event(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8);
  for (;;) {
    auto brk = data.find_first_of("\r\n");
    out += "data: ";
    out += data.substr(0, brk);
    out.push_back('\n');
    if (brk == std::string_view::npos) break;
    // Each CRLF, lone CR or lone LF ends a line, so "a\r\nb" gives "data: a\ndata: b\n\n". A
    // trailing break adds an empty "data: " line.
    std::size_t skip = data.substr(brk, 2) == "\r\n" ? 2 : 1;
    data.remove_prefix(brk + skip);
  }
  out.push_back('\n');
  return out;
}

struct SseBody::Pulled {
  enum class Kind { none, event, end, error } kind = Kind::none;
  std::string text;
};

SseBody::SseBody(SseEventSource next_event, std::chrono::milliseconds keep_alive)
    : next_event_(std::move(next_event)), keep_alive_(keep_alive) {}

asio::awaitable<SseBody::Pulled> SseBody::pull() {
  // Cancellation (the keep-alive came first) reaches the source as an aborted wait, or as the
  // exception Asio throws at its next wait when it came in between.
  Pulled p;
  auto is_cancelled = [](const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
  };
  try {
    auto event = co_await next_event_();
    // The state is read after the source returns, so a nullopt caused by the cancelled wait stays
    // none instead of being taken as the end of the stream.
    bool cancelled = is_cancelled(co_await asio::this_coro::cancellation_state);
    if (event) {
      p.kind = Pulled::Kind::event;  // taken, so it is sent even if the keep-alive came first
      p.text = std::move(*event);
    } else if (!cancelled) {
      p.kind = Pulled::Kind::end;
    }
  } catch (const std::exception& e) {
    p.text = e.what();
    p.kind = Pulled::Kind::error;
  }
  // An exception that came with cancellation becomes none as well, so only a source failure
  // outside cancellation is reported as an error.
  if (p.kind == Pulled::Kind::error && is_cancelled(co_await asio::this_coro::cancellation_state))
    p.kind = Pulled::Kind::none;
  co_return p;
}

asio::awaitable<BodyChunk> SseBody::next() {
  if (ended_) co_return std::optional<std::string>{};
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, keep_alive_);
  auto [order, ex, pulled, timer_ec] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, pull(), asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (pulled.kind == Pulled::Kind::event) co_return std::optional<std::string>(sse_event(pulled.text));
  // order[0] == 1 means the timer finished first. With no event taken, its success sends the
  // keep-alive, and the pull that wait_for_one cancelled is dropped.
  if (order[0] == 1 && !timer_ec) co_return std::optional<std::string>(std::string(kSseKeepAlive));
  if (pulled.kind == Pulled::Kind::end) {
    ended_ = true;
    co_return std::optional<std::string>{};
  }
  if (pulled.kind == Pulled::Kind::error) co_return unexpected(std::move(pulled.text));
  // Reached when the pull was cancelled and the timer did not succeed first.
  co_return unexpected(std::string("event stream cancelled"));
}

Response sse_response(std::unique_ptr<BodySource> body) {
  HeaderMap headers;
  headers.insert("content-type", "text/event-stream");
  headers.insert("cache-control", "no-cache");
  return Response::streamed(200, std::move(headers), std::move(body));
}

}  // namespace vireon::http
