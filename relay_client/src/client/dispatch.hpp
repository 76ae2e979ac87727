#pragma once
// Serving one tunnelled request: replay it against the local server and stream the answer back to
// the relay as a response_head and response_chunks (or a response_error when no head can be had).
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "client/local_http.hpp"
#include "client/pending_requests.hpp"
#include "client/send_message.hpp"
#include "client/tunnel_message.hpp"
#include "sync/cancellation_token.hpp"

namespace vireon::relay_client {

// How long a tunnelled request waits for the local answer's status and header fields, counted from
// the start of sending.
inline constexpr std::chrono::milliseconds kHeadTimeout{30'000};

// The task body. Everything it has to say goes to the relay through the queue; when it ends,
// whatever the outcome, it removes request.id from the pending-request map. head_timeout is
// shortened by tests only. Run it on a strand (or a one-thread executor): its watch of the token
// and its reads share state.
boost::asio::awaitable<void> handle_tunnel_request(TunnelRequest request, std::shared_ptr<LocalHttpClient> client,
                                                   std::string local_base_url, OutgoingSender queue,
                                                   sync::CancellationToken token,
                                                   std::shared_ptr<PendingRequests> pending,
                                                   std::chrono::milliseconds head_timeout = kHeadTimeout);

}  // namespace vireon::relay_client
