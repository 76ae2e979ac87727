#pragma once
// The ephemeral forwarder: a local HTTP server on a random loopback port that replays every
// tunnelled request against the MCP server named at tunnel start, rewrites OAuth discovery answers
// to the public origin, and publishes one tunnel_request and one tunnel_response event per request.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/context.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "tunnel/forwarder_state.hpp"

namespace vireon::tunnel {

inline constexpr const char* kTunnelTarget = "mcp_vireon::tunnel";

// One tunnelled request, whatever its method and path.
boost::asio::awaitable<http::Response> forward_tunnel_request(ForwarderState state, http::RequestContext& ctx);

// A router whose only entry is a fallback for every path and method calling
// forward_tunnel_request, with no layer and no body limit of its own.
http::Router forwarder_router(ForwarderState state);

// Serves the router on the listener until the process ends, its connections on the listener's
// executor or handed to `workers` in turn (see http::ServeOptions); should serving fail, logs ERROR
// "ephemeral forwarder exited: {error}".
boost::asio::awaitable<void> run_ephemeral_forwarder(boost::asio::ip::tcp::acceptor listener, http::Router router,
                                                     std::vector<boost::asio::any_io_executor> workers = {});

}  // namespace vireon::tunnel
