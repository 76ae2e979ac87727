#pragma once
// The MCP proxy: sends a browser's JSON-RPC body with POST to the MCP server named by the `url`
// query member and answers with the upstream status, headers and body (an event stream passed
// through chunk by chunk, anything else read whole). Every step is logged under one request id.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/header_map.hpp"
#include "http/context.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "log/log.hpp"
#include "proxy/proxy_client.hpp"

namespace vireon::proxy {

// One proxied request, as the route handler has extracted it.
struct ProxyCall {
  std::string url;           // the decoded `url` query member
  const HeaderMap& headers;  // the browser's request headers (the request's own, read only)
  std::string body;          // the whole request body
  log::SpanRef span;         // the request's span
};

// The proxy itself, after extraction.
boost::asio::awaitable<http::Response> mcp_proxy(ProxyState& state, ProxyCall call);

// The route handler of POST /api/mcp-proxy: decodes the query first (a missing or repeated `url`
// is refused before the body is read), copies the request headers, reads the body, then proxies.
boost::asio::awaitable<http::Response> post_mcp_proxy(http::RequestContext& ctx, ProxyState& state);

// Adds POST /api/mcp-proxy to the router, with a ProxyState of its own shared by every call.
void register_mcp_proxy_route(http::Router& router);

}  // namespace vireon::proxy
