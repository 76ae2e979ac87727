#include <memory>

#include "proxy/mcp_proxy.hpp"

namespace vireon::proxy {

boost::asio::awaitable<http::Response> post_mcp_proxy(http::RequestContext& ctx, ProxyState& state) {
  auto url = ctx.query().required("url");
  if (!url) co_return std::move(url.error());
  auto body = co_await ctx.read_body();
  if (!body) co_return std::move(body.error());
  // Named, not a temporary: g++ 12 destroys an aggregate temporary of a co_await expression twice.
  // The headers are the request's own, which outlives the call: read there, not copied.
  ProxyCall call{std::move(*url), ctx.request().headers, std::move(*body), ctx.span()};
  co_return co_await mcp_proxy(state, std::move(call));
}

void register_mcp_proxy_route(http::Router& router) {
  auto state = std::make_shared<ProxyState>();
  router.post("/api/mcp-proxy", [state](http::RequestContext& ctx) { return post_mcp_proxy(ctx, *state); });
}

}  // namespace vireon::proxy
