#pragma once
// The tunnel routes: status, start (token, forwarder, relay registration, last subdomain), the
// live event stream and the account's endpoints.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/expected.hpp"
#include "http/context.hpp"
#include "http/response.hpp"
#include "json/decode.hpp"
#include "server/api_error.hpp"
#include "server/cloud_route_deps.hpp"

namespace vireon::server {

struct StartReq {
  std::string mcp_url;
  std::optional<std::string> subdomain;
};
json::ReadStatus decode(json::Value v, StartReq& out);

// The start as the API sees it: URL check, tunnel token (before the active check), open_tunnel,
// then the last subdomain written to config.json (a failed write is ignored).
boost::asio::awaitable<Expected<tunnel::TunnelInfo, ApiError>> start_tunnel(const CloudRouteDeps& deps, StartReq req);

boost::asio::awaitable<http::Response> get_tunnel_status(tunnel::TunnelLock tunnel);
boost::asio::awaitable<http::Response> post_tunnel_start(http::RequestContext& ctx, const CloudRouteDeps& deps);
boost::asio::awaitable<http::Response> get_tunnel_events(tunnel::EventSender events);
boost::asio::awaitable<http::Response> get_tunnel_endpoints(http::RequestContext& ctx, ConfigLock config);

}  // namespace vireon::server
