#pragma once
// The body of GET /api/tunnel/events: one Server-Sent Event per TunnelEvent published after the
// subscription, and the keep-alive comment whenever the interval passes with nothing sent (every
// event restarts that wait). A subscriber that fell behind skips what the channel dropped,
// silently; the body ends when the channel closes.
#include <chrono>
#include <memory>

#include "core/body_source.hpp"
#include "sync/broadcast.hpp"
#include "tunnel/tunnel_types.hpp"

namespace vireon::tunnel {

inline constexpr std::chrono::milliseconds kKeepAliveInterval{15'000};

std::unique_ptr<BodySource> tunnel_events_stream(sync::BroadcastReceiver<TunnelEvent> receiver,
                                                 std::chrono::milliseconds keep_alive = kKeepAliveInterval);

}  // namespace vireon::tunnel
