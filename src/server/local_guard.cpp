/*
 * Decides whether a request may reach the local server by checking its Host header and, for /api/
 * paths, its Origin header against names built from the server's port. local_refusal and the layer
 * share refusal(). The layer builds LocalNames once and keeps it in a shared_ptr captured by the
 * lambda, so each request only compares strings. add_server_layers attaches this guard and the
 * tracing layer to a router.
 */
#include "server/local_guard.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "server/trace.hpp"

namespace vireon::server {

namespace {

// The names the program is reached by on its port, made once for every request to be checked against.
struct LocalNames {
  std::string local, loopback, local_origin, loopback_origin;
  explicit LocalNames(std::uint16_t port)
      : local(fmt::format("localhost:{}", port)),
        loopback(fmt::format("127.0.0.1:{}", port)),
        local_origin("http://" + local),
        loopback_origin("http://" + loopback) {}
};

// Whether exactly one value is given and it equals one of the allowed ones (ASCII case aside).
bool single_value_in(const HeaderMap& headers, std::string_view name, std::string_view a, std::string_view b) {
  std::size_t count = 0;
  bool allowed = false;
  // Every header is visited so repeats are counted; allowed reflects only the last match, which
  // cannot matter because two or more matches fail the count.
  for (auto at = headers.first(); at != HeaderMap::npos; at = headers.next(at)) {
    if (!iequals_ascii(headers.name_at(at), name)) continue;
    ++count;
    allowed = iequals_ascii(headers.value_at(at), a) || iequals_ascii(headers.value_at(at), b);
  }
  // A missing header gives count 0 and a repeated one 2 or more; either is refused.
  return count == 1 && allowed;
}

std::optional<std::string> refusal(const http::Request& request, const LocalNames& names) {
  if (!single_value_in(request.headers, "host", names.local, names.loopback))
    return fmt::format("request refused: the Host header must be {} or {}", names.local, names.loopback);
  // Origin is checked only when present and only under /api/; a request carrying two Origin
  // headers, even both allowed, is refused by the count rule.
  if (request.path.starts_with("/api/") && request.headers.contains("origin") &&
      !single_value_in(request.headers, "origin", names.local_origin, names.loopback_origin))
    return fmt::format(
        "request refused: the API accepts no cross-origin requests (Origin must be http://{} or http://{})",
        names.local, names.loopback);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> local_refusal(const http::Request& request, std::uint16_t port) {
  return refusal(request, LocalNames(port));
}

// The names are made once per layer and shared by every request through the captured pointer.
http::Layer local_guard_layer(std::uint16_t port) {
  return [names = std::make_shared<const LocalNames>(port)](
             http::RequestContext& ctx, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    // A refusal ends the request here with 403; next is not called.
    if (auto why = refusal(ctx.request(), *names))
      co_return http::Response::json(403, nlohmann::json{{"error", std::move(*why)}});
    co_return co_await next(ctx);
  };
}

void add_server_layers(http::Router& router, std::uint16_t port) {
  // The tracing layer is added after the guard so that it wraps it, and a guard refusal is traced
  // and logged as a 4xx.
  router.layer(local_guard_layer(port)).layer(trace_layer());
}

}  // namespace vireon::server
