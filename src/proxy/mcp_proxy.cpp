#include "proxy/mcp_proxy.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/http_syntax.hpp"
#include "forwarding/header_text.hpp"
#include "forwarding/headers.hpp"
#include "forwarding/logging_body.hpp"
#include "forwarding/preview.hpp"
#include "forwarding/request_id.hpp"
#include "http/cancelled.hpp"
#include "http/status.hpp"
#include "proxy/proxy_error.hpp"
#include "proxy/proxy_events.hpp"
#include "proxy/stream_end_logger.hpp"

namespace vireon::proxy {

namespace asio = boost::asio;

namespace {

bool allowed_scheme(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// Answer headers: the upstream's without unforwarded names, one value per name (the last), and the
// session id exposed to the page's script when there is one.
HeaderMap answer_headers(const HeaderMap& upstream) {
  auto headers = forwarding::copy_response_headers(upstream);
  if (headers.contains("mcp-session-id")) headers.insert("access-control-expose-headers", "mcp-session-id");
  return headers;
}

// Why an answer with this status and these headers cannot be sent, if it cannot.
std::optional<std::string> unbuildable(unsigned status, const HeaderMap& headers) {
  if (status < 100 || status > 999) return fmt::format("invalid status code {}", status);
  for (auto at = headers.first(); at != HeaderMap::npos; at = headers.next(at))
    if (!is_http_field_value(headers.value_at(at)))
      return fmt::format("invalid header value for `{}`", headers.name_at(at));
  return std::nullopt;
}

http::Response build_failure(const ProxyCall& call, const std::string& id, const std::string& error) {
  events::failed_to_build_response(call.span, id, error);
  return proxy_error_response(500, "build response: " + error);
}

// The event stream goes out through the body tap; a task of its own logs the end.
http::Response answer_streamed(const ProxyCall& call, const std::string& id, unsigned status, HeaderMap headers,
                               std::unique_ptr<BodySource> upstream, const asio::any_io_executor& executor) {
  auto tapped = forwarding::logging_body(id, std::move(upstream), call.span);
  asio::co_spawn(executor, log_proxy_stream_end(id, status, std::move(tapped.report)), asio::detached);
  if (auto error = unbuildable(status, headers)) return build_failure(call, id, *error);  // the tap reports Dropped
  return http::Response::streamed(static_cast<std::uint16_t>(status), std::move(headers), std::move(tapped.body));
}

void log_headers_received(const ProxyCall& call, const std::string& id, unsigned status, bool streaming,
                          const HeaderMap& headers) {
  if (log::enabled(log::Level::Info, events::kTarget))
    events::upstream_headers_received(call.span, id, http::status_text(status), streaming,
                                      {forwarding::header_pairs_for_log(forwarding::header_pairs(headers))});
}

// Any other answer is read whole, logged with its preview and passed on.
asio::awaitable<http::Response> answer_buffered(const ProxyCall& call, const std::string& id, unsigned status,
                                                HeaderMap headers, std::unique_ptr<BodySource> upstream) {
  log_headers_received(call, id, status, false, headers);
  auto body = co_await http_client::async_read_all(*upstream);
  upstream.reset();
  if (!body) {
    // A browser that went away cancels this handler and so the read: no upstream failure to log.
    if (!co_await http::cancelled()) events::failed_to_read_upstream_body(call.span, id, body.error());
    co_return proxy_error_response(502, "read upstream body: " + body.error());
  }
  events::upstream_body_received(call.span, id, status, body->size(), forwarding::body_preview_text(*body));
  if (auto error = unbuildable(status, headers)) co_return build_failure(call, id, *error);
  http::Response response;
  response.status = static_cast<std::uint16_t>(status);
  response.headers = std::move(headers);
  response.body = std::move(*body);
  co_return response;
}

}  // namespace

asio::awaitable<http::Response> mcp_proxy(ProxyState& state, ProxyCall call) {
  const std::string id = forwarding::make_request_id();
  events::received_request(call.span, id, call.url, call.body.size());

  if (!allowed_scheme(call.url)) {
    events::invalid_url(call.span, id, call.url);
    co_return proxy_error_response(400, "url must be http:// or https://");
  }

  auto pairs = forwarding::collect_forwardable_headers(call.headers);
  if (log::enabled(log::Level::Debug, events::kTarget))
    events::forwarding(call.span, id, forwarding::format_header_pairs(pairs));

  auto executor = co_await asio::this_coro::executor;
  const auto& client = proxy_http_client(state, executor);
  http_client::ClientRequest request;
  request.method = "POST";
  request.url = call.url;
  request.headers = std::move(pairs);
  request.body = std::move(call.body);

  auto answer = co_await client.async_send(std::move(request));
  if (!answer) {
    auto error = answer.error().text();
    // A browser that went away cancels this handler and so the request: no upstream failure to log.
    if (!co_await http::cancelled()) events::upstream_connection_failed(call.span, id, error);
    co_return proxy_error_response(502, "upstream request failed: " + error);
  }

  const unsigned status = answer->status;
  auto headers = answer_headers(answer->headers);
  const bool streaming = forwarding::is_event_stream(answer->headers);
  if (streaming) {
    log_headers_received(call, id, status, true, headers);
    co_return answer_streamed(call, id, status, std::move(headers), std::move(answer->body), executor);
  }
  co_return co_await answer_buffered(call, id, status, std::move(headers), std::move(answer->body));
}

}  // namespace vireon::proxy
