/*
 * Request tracing: each request gets an http span that is stored on the context for handlers to
 * use, and its start is logged. Once the inner handler returns, 4xx and 5xx outcomes are logged
 * with the latency to the response head. Streamed bodies are wrapped in TracedBody, so the end of
 * the stream is logged with the time since the head was ready. latency_ms and millis_text turn
 * durations into whole milliseconds.
 */
#include "server/trace.hpp"

#include <fmt/format.h>

#include <memory>

#include "http/status.hpp"

namespace vireon::server {

namespace {

using Clock = std::chrono::steady_clock;

std::string millis_text(std::chrono::nanoseconds d) { return fmt::format("{} ms", latency_ms(d)); }

// Passes a streamed body on and logs when it has run to its end.
class TracedBody final : public BodySource {
 public:
  // head_ready_ is taken when the wrapper is built, right after the head came back, so
  // stream_duration measures the body alone.
  TracedBody(std::unique_ptr<BodySource> inner, log::SpanRef span)
      : inner_(std::move(inner)), span_(std::move(span)), head_ready_(Clock::now()) {}

  boost::asio::awaitable<BodyChunk> next() override {
    auto chunk = co_await inner_->next();
    // A successful result that holds no chunk marks the end of the stream; failed reads pass
    // through without the event.
    if (chunk && !chunk->has_value())
      VLOG_DEBUG(kTraceTarget, span_, "end of stream", {"stream_duration", millis_text(Clock::now() - head_ready_)});
    co_return chunk;
  }

 private:
  std::unique_ptr<BodySource> inner_;
  log::SpanRef span_;
  Clock::time_point head_ready_;
};

}  // namespace

log::SpanRef trace_make_span(const http::RequestContext& ctx) {
  const auto& req = ctx.request();
  // The route pattern keeps many concrete paths under one path value; a request matching no route
  // falls back to its raw path.
  const std::string& path = ctx.matched_route() ? ctx.route_pattern() : req.path;
  return log::Span::make(log::Level::Info, kServerTarget, "http",
                         {{"method", req.method}, {"path", path}, {"uri", req.target}});
}

std::uint64_t latency_ms(std::chrono::nanoseconds latency) {
  // Negative durations become 0 before the unsigned cast. For 2'345'678'901 ns: 2 * 1000 +
  // 345'678'901 / 1'000'000 = 2000 + 345 = 2345 ms.
  auto ns = static_cast<std::uint64_t>(latency.count() < 0 ? 0 : latency.count());
  return ns / 1'000'000'000 * 1000 + ns % 1'000'000'000 / 1'000'000;
}

void trace_on_response(std::uint16_t status, std::chrono::nanoseconds latency, const log::SpanRef& span) {
  // Statuses below 400 or above 599 log nothing here.
  if (status >= 500 && status <= 599)
    VLOG_ERROR(kServerTarget, span, "5xx response", {"status", http::status_text(status)},
               {"latency_ms", latency_ms(latency)});
  else if (status >= 400 && status <= 499)
    VLOG_WARN(kServerTarget, span, "4xx response", {"status", http::status_text(status)},
              {"latency_ms", latency_ms(latency)});
}

http::Layer trace_layer() {
  return [](http::RequestContext& ctx, const http::Handler& next) -> boost::asio::awaitable<http::Response> {
    auto start = Clock::now();
    auto span = trace_make_span(ctx);
    // The span goes on the context before next runs, so inner layers and handlers log under it.
    ctx.set_span(span);
    VLOG_DEBUG(kTraceTarget, span, "started processing request");
    http::Response res = co_await next(ctx);
    auto latency = Clock::now() - start;
    trace_on_response(res.status, latency, span);
    // A second 5xx event under the layer's own target, with the latency as text.
    if (res.status >= 500 && res.status <= 599)
      VLOG_ERROR(kTraceTarget, span, "response failed",
                 {"classification", "Status code: " + http::status_text(res.status)},
                 {"latency", millis_text(latency)});
    // Wrapping happens after the logs, so their latency covers the head only; the body is timed by
    // TracedBody.
    if (res.is_streamed()) res.stream = std::make_unique<TracedBody>(std::move(res.stream), span);
    co_return res;
  };
}

}  // namespace vireon::server
