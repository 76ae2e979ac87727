#include "server/local_guard.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "server/trace.hpp"

namespace vireon::server {

namespace {

// Whether exactly one value is given and it equals one of the allowed ones (ASCII case aside).
bool single_value_in(const HeaderMap& headers, std::string_view name, const std::string& a, const std::string& b) {
  auto values = headers.get_all(name);
  if (values.size() != 1) return false;
  return iequals_ascii(values.front(), a) || iequals_ascii(values.front(), b);
}

}  // namespace

std::optional<std::string> local_refusal(const http::Request& request, std::uint16_t port) {
  std::string local = fmt::format("localhost:{}", port);
  std::string loopback = fmt::format("127.0.0.1:{}", port);
  if (!single_value_in(request.headers, "host", local, loopback))
    return fmt::format("request refused: the Host header must be {} or {}", local, loopback);
  if (request.path.starts_with("/api/") && request.headers.contains("origin") &&
      !single_value_in(request.headers, "origin", "http://" + local, "http://" + loopback))
    return fmt::format("request refused: the API accepts no cross-origin requests (Origin must be http://{} or http://{})",
                       local, loopback);
  return std::nullopt;
}

http::Layer local_guard_layer(std::uint16_t port) {
  return [port](http::RequestContext& ctx, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    if (auto why = local_refusal(ctx.request(), port))
      co_return http::Response::json(403, nlohmann::json{{"error", std::move(*why)}});
    co_return co_await next(ctx);
  };
}

void add_server_layers(http::Router& router, std::uint16_t port) {
  router.layer(local_guard_layer(port)).layer(trace_layer());
}

}  // namespace vireon::server
