/*
 * Handlers for tunnel status, start, the live event stream and the account's endpoint list. Start
 * reads a StartReq through the decode below. start_tunnel then checks the URL, obtains the tunnel
 * token, opens the tunnel through the shared TunnelLock and EventSender, and records the subdomain
 * in config.json. Status and events read tunnel state only, while endpoints asks the cloud through
 * list_tunnel_endpoints. Errors from these helpers arrive as ApiError and are turned into
 * responses carrying the request span.
 */
#include "server/tunnel_routes.hpp"

#include <boost/asio/this_coro.hpp>

#include "http/sse.hpp"
#include "server/json_body.hpp"
#include "server/tunnel_token.hpp"
#include "tunnel/event_stream.hpp"
#include "tunnel/tunnel_json.hpp"

namespace vireon::server {

namespace asio = boost::asio;

json::ReadStatus decode(json::Value v, StartReq& out) {
  // Fields are addressed by their position in this list: 0 is mcp_url (required), 1 is subdomain
  // (optional).
  auto f = json::Fields::open(v, "struct StartReq", {"mcp_url", "subdomain"});
  if (!f) return unexpected(std::move(f).error());
  if (auto s = f->required(0, out.mcp_url); !s) return s;
  return f->optional(1, out.subdomain);
}

asio::awaitable<Expected<tunnel::TunnelInfo, ApiError>> start_tunnel(const CloudRouteDeps& deps, StartReq req) {
  if (!req.mcp_url.starts_with("http://") && !req.mcp_url.starts_with("https://"))
    co_return unexpected(
        ApiError::internal("MCP server URL must start with http:// or https:// (got `" + req.mcp_url + "`)"));
  // The token comes first, so a signed-out user gets the unauthorized error before open_tunnel is
  // reached.
  auto token = co_await resolve_tunnel_token(deps.config);
  if (!token) co_return unexpected(std::move(token).error());
  auto info = co_await tunnel::open_tunnel(deps.tunnel, deps.events, std::move(req.mcp_url), deps.relay_url,
                                           std::move(*token), req.subdomain, deps.workers);
  if (!info) co_return unexpected(ApiError::internal(std::move(info).error()));
  {
    // This write runs only after the tunnel opened, so a failed start leaves the stored subdomain
    // as it was.
    auto config = deps.config;
    auto cfg = co_await config.async_write();
    // The whole tunnel record is replaced; a request without a subdomain stores nullopt over the
    // previous one.
    cfg->tunnel = storage::TunnelConfig{req.subdomain};
    (void)storage::save_config(*cfg);  // a failed write changes nothing in the answer
  }
  co_return std::move(*info);
}

asio::awaitable<http::Response> get_tunnel_status(tunnel::TunnelLock tunnel) {
  auto info = co_await tunnel::current_tunnel(tunnel);
  co_return http::Response::bytes(200, http::kApplicationJson, tunnel::tunnel_status_json(info));
}

asio::awaitable<http::Response> post_tunnel_start(http::RequestContext& ctx, const CloudRouteDeps& deps) {
  auto req = co_await read_json_record<StartReq>(ctx);
  if (!req) co_return std::move(req).error();
  auto info = co_await start_tunnel(deps, std::move(*req));
  if (!info) co_return api_error_into_response(std::move(info).error(), ctx.span());
  co_return http::Response::bytes(200, http::kApplicationJson, tunnel::tunnel_info_json(*info));
}

asio::awaitable<http::Response> get_tunnel_events(tunnel::EventSender events) {
  // Each GET subscribes anew, so every client gets its own feed of events from that point on.
  co_return http::sse_response(tunnel::tunnel_events_stream(events.subscribe()));
}

asio::awaitable<http::Response> get_tunnel_endpoints(http::RequestContext& ctx, ConfigLock config) {
  auto endpoints = co_await list_tunnel_endpoints(std::move(config));
  if (!endpoints) co_return api_error_into_response(std::move(endpoints).error(), ctx.span());
  co_return http::Response::bytes(200, http::kApplicationJson, endpoints_json(*endpoints));
}

}  // namespace vireon::server
