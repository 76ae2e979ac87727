/*
 * Turns a broadcast subscription into a Server-Sent Events body: a coroutine yields the JSON text
 * of each next event, or nullopt to stop, and http::SseBody is built around that coroutine and the
 * keep-alive interval.
 */
#include "tunnel/event_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/sse.hpp"
#include "tunnel/tunnel_json.hpp"

namespace vireon::tunnel {

namespace asio = boost::asio;

std::unique_ptr<BodySource> tunnel_events_stream(sync::BroadcastReceiver<TunnelEvent> receiver,
                                                 std::chrono::milliseconds keep_alive) {
  // The receiver is held by a shared_ptr so the copyable lambda can own it and every call keeps
  // reading the same subscription.
  auto shared = std::make_shared<sync::BroadcastReceiver<TunnelEvent>>(std::move(receiver));
  auto next_event = [shared]() -> asio::awaitable<std::optional<std::string>> {
    for (;;) {
      auto [ec, received] = co_await shared->async_recv(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return std::nullopt;      // cancelled: the keep-alive came first, nothing taken
      if (received.is_lagged()) continue;  // dropped events are skipped without notice
      if (received.is_closed()) co_return std::nullopt;
      co_return tunnel_event_json(received.value());
    }
  };
  return std::make_unique<http::SseBody>(std::move(next_event), keep_alive);
}

}  // namespace vireon::tunnel
