#pragma once
// Request tracing around every route, 405 answer and the fallback: the `http` span, the request
// start, the 4xx/5xx events with the latency to the answer's head, and the layer's own failure
// and end-of-stream events.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "http/router.hpp"
#include "log/log.hpp"

namespace vireon::server {

inline constexpr std::string_view kServerTarget = "mcp_vireon::server";
// The tracing layer's own events: "started processing request", "response failed", "end of stream".
inline constexpr std::string_view kTraceTarget = "mcp_vireon::http::trace";

// The INFO span `http` with `method`, `path` (the matched route's pattern, else the request path)
// and `uri` (the target as received).
log::SpanRef trace_make_span(const http::RequestContext& ctx);

// Whole milliseconds, rounded down.
std::uint64_t latency_ms(std::chrono::nanoseconds latency);

// ERROR "5xx response" or WARN "4xx response" with `status` and `latency_ms`; nothing otherwise.
void trace_on_response(std::uint16_t status, std::chrono::nanoseconds latency, const log::SpanRef& span);

// The layer. It must be the outermost one.
http::Layer trace_layer();

}  // namespace vireon::server
