#include "tunnel/event_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tunnel/tunnel_json.hpp"

namespace vireon::tunnel {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

TunnelEventStream::TunnelEventStream(sync::BroadcastReceiver<TunnelEvent> receiver, asio::any_io_executor executor,
                                     std::chrono::steady_clock::duration keep_alive)
    : receiver_(std::move(receiver)),
      timer_(std::move(executor)),
      keep_alive_(keep_alive),
      deadline_(std::chrono::steady_clock::now() + keep_alive) {}

asio::awaitable<BodyChunk> TunnelEventStream::next() {
  constexpr auto token = asio::as_tuple(asio::use_awaitable);
  for (;;) {
    timer_.expires_at(deadline_);
    auto outcome = co_await (receiver_.async_recv(token) || timer_.async_wait(token));
    if (outcome.index() == 1) {
      auto [ec] = std::get<1>(outcome);
      if (ec) co_return unexpected(std::string("event stream cancelled"));
      deadline_ = std::chrono::steady_clock::now() + keep_alive_;
      co_return std::optional<std::string>(std::string(kSseKeepAlive));
    }
    auto [ec, result] = std::move(std::get<0>(outcome));
    if (ec) co_return unexpected("event stream: " + ec.message());
    if (result.is_lagged()) continue;  // skipped without notice
    if (result.is_closed()) co_return std::optional<std::string>();
    deadline_ = std::chrono::steady_clock::now() + keep_alive_;
    co_return std::optional<std::string>(tunnel_event_sse(result.value()));
  }
}

}  // namespace vireon::tunnel
