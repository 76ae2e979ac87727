#pragma once
// The body of GET /api/tunnel/events: one Server-Sent Event per TunnelEvent published after the
// subscription, and the keep-alive comment whenever 15 seconds pass with nothing sent (every event
// restarts that wait). A subscriber that fell behind skips what the channel dropped, silently; the
// body ends when the channel closes.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

#include "core/body_source.hpp"
#include "sync/broadcast.hpp"
#include "tunnel/tunnel_types.hpp"

namespace vireon::tunnel {

inline constexpr std::chrono::seconds kKeepAliveInterval{15};

class TunnelEventStream final : public BodySource {
 public:
  // The keep-alive wait starts now.
  TunnelEventStream(sync::BroadcastReceiver<TunnelEvent> receiver, boost::asio::any_io_executor executor,
                    std::chrono::steady_clock::duration keep_alive = kKeepAliveInterval);

  boost::asio::awaitable<BodyChunk> next() override;

 private:
  sync::BroadcastReceiver<TunnelEvent> receiver_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::duration keep_alive_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace vireon::tunnel
