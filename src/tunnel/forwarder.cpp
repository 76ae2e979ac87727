/*
 * Handles each request reaching the ephemeral forwarder. forward_tunnel_request reads the whole
 * request body, publishes tunnel_request, sends the request upstream through the shared forwarder
 * client and hands the answer's head to pass_answer. pass_answer rewrites WWW-Authenticate to the
 * public origin, then either streams an event-stream answer through a logging tap, whose end a
 * detached coroutine reports, or buffers the body, rewrites OAuth metadata and publishes
 * tunnel_response at once. The connection-failure, body-read-failure, buffered and finished-stream
 * paths each publish one tunnel_response; forwarder_router and run_ephemeral_forwarder wire the
 * handler to a listener.
 */
#include "tunnel/forwarder.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "core/time_text.hpp"
#include "forwarding/header_text.hpp"
#include "forwarding/headers.hpp"
#include "forwarding/logging_body.hpp"
#include "forwarding/preview.hpp"
#include "forwarding/request_id.hpp"
#include "http/server.hpp"
#include "http/status.hpp"
#include "log/log.hpp"
#include "tunnel/forwarder_client.hpp"
#include "tunnel/oauth_rewrite.hpp"
#include "tunnel/upstream_url.hpp"

namespace vireon::tunnel {

namespace asio = boost::asio;

namespace {

// The request's path and query: "/" when the target has no path.
std::string path_and_query(const http::Request& request) {
  // An origin-form target such as "/a?x=1" is kept verbatim; for any other form the parsed path,
  // or "/" when it is empty, is used, and "?" plus the query is appended only when the target
  // contains '?', so a bare trailing '?' is kept.
  if (request.target.starts_with('/')) return request.target;
  std::string out = request.path.empty() ? "/" : request.path;
  if (request.target.find('?') != std::string::npos) out += "?" + request.query;
  return out;
}

log::DebugList header_list(const std::vector<std::string>& texts) { return log::DebugList{texts}; }

// Waits for the tap's end report of a streamed answer and publishes its tunnel_response.
asio::awaitable<void> log_tunnel_stream_end(std::string id, std::uint16_t status, std::vector<HeaderPair> headers,
                                            EventSender events, forwarding::EndReportReceiver report) {
  // Resolves when the tap reports the stream's end; an empty report counts as cancellation, and
  // then no tunnel_response is published for this request.
  auto end = co_await report.async_receive();
  if (!end) {
    VLOG_WARN(kTunnelTarget, nullptr, "tunnel: response stream cancelled before completion", {"id", id});
    co_return;
  }
  VLOG_INFO(kTunnelTarget, nullptr, "tunnel: upstream stream ended", {"id", id}, {"status", status},
            {"bytes", end->bytes}, {"end_reason", forwarding::stream_end_reason_name(end->end_reason)},
            {"body_preview", end->body_preview});
  // The published headers are the pairs taken when the head arrived, since the header map itself
  // went out with the streamed response.
  events.send(
      TunnelResponseEvent{std::move(id), now_unix_millis(), status, std::move(headers), std::move(end->body_preview)});
}

// Steps after the upstream's head arrived: headers, rewriting, and the answer streamed or whole.
asio::awaitable<http::Response> pass_answer(ForwarderState state, std::string id, std::string path,
                                            http_client::ClientResponse answer) {
  // The detached end-report coroutine below is spawned on this request's executor.
  const auto executor = co_await asio::this_coro::executor;
  const auto status = static_cast<std::uint16_t>(answer.status);
  auto answer_headers = forwarding::copy_response_headers(answer.headers);
  // The public URL is read once per answer; while registration has not filled it, the public side
  // is nullopt, and both rewrite functions check swap.applies() before using it.
  const OriginSwap swap{*state.upstream_origin, [&]() -> std::optional<std::string> {
                          auto url = state.public_url->get();
                          return url ? url_origin(*url) : std::nullopt;
                        }()};
  // Runs for streamed and buffered answers alike and before the pairs are taken, so the logged and
  // published headers show the rewritten value.
  rewrite_www_authenticate(answer_headers, swap);
  const bool streaming = forwarding::is_event_stream(answer.headers);
  auto pairs = forwarding::header_pairs(answer_headers).to_vector();
  VLOG_INFO(kTunnelTarget, nullptr, "tunnel: upstream headers received", {"id", id},
            {"status", http::status_text(status)}, {"streaming", streaming},
            {"headers", header_list(forwarding::format_header_pairs(pairs))});

  if (streaming) {
    // The tap passes the body on to the client and later reports bytes, end reason and preview;
    // the response returns at once without waiting for the stream to end.
    auto tapped = forwarding::logging_body(id, std::move(answer.body));
    asio::co_spawn(executor,
                   log_tunnel_stream_end(id, status, std::move(pairs), state.events, std::move(tapped.report)),
                   asio::detached);
    co_return http::Response::streamed(status, std::move(answer_headers), std::move(tapped.body));
  }

  // A non-streaming answer is read into memory whole before anything is sent back, with no size
  // limit applied here.
  auto whole = co_await http_client::async_read_all(*answer.body);
  if (!whole) {
    const auto error = whole.error();
    VLOG_WARN(kTunnelTarget, nullptr, "tunnel: failed to read upstream body", {"id", id}, {"error", error});
    // The same error text is both published and returned as the 502 body, with the upstream head's
    // header pairs still on the event.
    state.events.send(
        TunnelResponseEvent{id, now_unix_millis(), 502, std::move(pairs), "read upstream body: " + error});
    co_return http::Response::text(502, "read upstream body: " + error);
  }
  std::string sent = std::move(*whole);
  // Only a buffered body can be rewritten; an event-stream answer never passes through
  // rewrite_oauth_metadata.
  if (auto rewritten = rewrite_oauth_metadata(path, sent, swap)) {
    sent = std::move(*rewritten);
    // Reached only when rewrite_oauth_metadata returned a value, which needs swap.applies() to
    // have held.
    VLOG_INFO(kTunnelTarget, nullptr, "tunnel: rewrote OAuth metadata " + *swap.upstream + " -> " + *swap.public_,
              {"id", id}, {"path", path});
  }
  // The preview is taken after the rewrite, so the event shows the body the client receives.
  auto answer_preview = forwarding::body_preview_text(sent);
  VLOG_INFO(kTunnelTarget, nullptr, "tunnel: upstream body received (buffered)", {"id", id}, {"status", status},
            {"bytes", sent.size()}, {"body_preview", answer_preview});
  state.events.send(TunnelResponseEvent{id, now_unix_millis(), status, std::move(pairs), std::move(answer_preview)});

  // Keeps the upstream's status and the copied, possibly rewritten headers with the possibly
  // rewritten body.
  http::Response response;
  response.status = status;
  response.headers = std::move(answer_headers);
  response.body = std::move(sent);
  co_return response;
}

}  // namespace

ForwarderState ForwarderState::make(std::string upstream_url, EventSender events) {
  // The origin is computed once and may be nullopt; every copy of the state shares these pointers
  // and the sender.
  auto origin = url_origin(upstream_url);
  return ForwarderState{std::make_shared<const std::string>(std::move(upstream_url)),
                        std::make_shared<const std::optional<std::string>>(std::move(origin)),
                        std::make_shared<SetOnceText>(), std::move(events)};
}

asio::awaitable<http::Response> forward_tunnel_request(ForwarderState state, http::RequestContext& ctx) {
  const auto& request = ctx.request();
  const auto id = forwarding::make_request_id();
  const auto path = path_and_query(request);
  VLOG_INFO(kTunnelTarget, nullptr, "tunnel: received request", {"id", id}, {"method", request.method}, {"path", path});

  // The whole request body is read before anything is forwarded; a read failure answers 400 and
  // publishes no event.
  auto body = co_await ctx.read_body();
  if (!body) {
    const auto error = body.error().body;
    VLOG_WARN(kTunnelTarget, nullptr, "tunnel: failed to read request body", {"id", id}, {"error", error});
    co_return http::Response::text(400, "read body: " + error);
  }

  // The same filtered headers are logged, published in tunnel_request and sent upstream.
  auto headers = forwarding::collect_forwardable_headers(request.headers);
  auto preview = forwarding::body_preview_text(*body);
  VLOG_DEBUG(kTunnelTarget, nullptr, "tunnel: request body + headers", {"id", id}, {"bytes", body->size()},
             {"headers", header_list(forwarding::format_header_pairs(headers))}, {"body_preview", preview});
  state.events.send(TunnelRequestEvent{id, now_unix_millis(), request.method, path, headers, std::move(preview)});

  const auto upstream = map_upstream_url(path, *state.upstream_url, *state.upstream_origin);
  VLOG_INFO(kTunnelTarget, nullptr, "tunnel: forwarding to upstream", {"id", id}, {"upstream", upstream});

  const auto executor = co_await asio::this_coro::executor;
  // This lookup can throw, abandoning the request after tunnel_request was already published.
  const auto& client = forwarder_http_client(executor);
  http_client::ClientRequest out;
  out.method = request.method;
  out.url = upstream;
  out.headers = std::move(headers);
  out.body = std::move(*body);
  auto answer = co_await client.async_send(std::move(out));
  if (!answer) {
    const auto error = answer.error().text();
    VLOG_WARN(kTunnelTarget, nullptr, "tunnel: upstream connection failed", {"id", id}, {"upstream", upstream},
              {"error", error});
    // The header list is empty because no answer head arrived.
    state.events.send(TunnelResponseEvent{id, now_unix_millis(), 502, {}, "upstream connection failed: " + error});
    co_return http::Response::text(502, "upstream failed: " + error);
  }

  co_return co_await pass_answer(std::move(state), id, path, std::move(*answer));
}

http::Router forwarder_router(ForwarderState state) {
  http::Router router;
  // UINT64_MAX lifts the router's body limit, so a request body of any size is read whole by
  // ctx.read_body.
  router.body_limit(UINT64_MAX);
  // Each call copies the captured state, so all requests share its pointers and event sender.
  router.fallback([state = std::move(state)](http::RequestContext& ctx) { return forward_tunnel_request(state, ctx); });
  return router;
}

asio::awaitable<void> run_ephemeral_forwarder(asio::ip::tcp::acceptor listener, http::Router router,
                                              std::vector<asio::any_io_executor> workers) {
  // No shutdown signal: the forwarder serves until the process ends.
  auto never = []() -> asio::awaitable<void> {
    // A timer at time_point::max never expires, so this awaitable stands for a shutdown that never
    // comes.
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
  };
  http::ServeOptions options;
  options.workers = std::move(workers);
  // failure holds error text only when serving stopped with an error.
  auto failure = co_await http::serve(std::move(listener), std::move(router), never(), std::move(options));
  if (failure) VLOG_ERROR(kTunnelTarget, nullptr, "ephemeral forwarder exited: " + *failure);
}

}  // namespace vireon::tunnel
