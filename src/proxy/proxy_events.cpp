/*
 * Emits each proxy log event under target mcp_vireon::proxy, with the request id as field `id` on
 * every record so the steps of one request can be matched. Most events take the request's span,
 * but the two stream-end events log with a null span and are tied to their request by the id
 * alone. Milestones are info, invalid URLs and upstream failures are warnings, a response that
 * cannot be built is an error, and the forwarded header list is debug.
 */
#include "proxy/proxy_events.hpp"

namespace vireon::proxy::events {

using log::DebugList;

void received_request(const log::SpanRef& span, const std::string& id, const std::string& url, std::size_t body_bytes) {
  VLOG_INFO(kTarget, span, "proxy: received request", {"id", id}, {"url", url}, {"body_bytes", body_bytes});
}

void invalid_url(const log::SpanRef& span, const std::string& id, const std::string& url) {
  VLOG_WARN(kTarget, span, "proxy: invalid URL", {"id", id}, {"url", url});
}

// The header list is taken by value and moved into a DebugList, so the caller's vector is
// consumed; the record appears only at debug level.
void forwarding(const log::SpanRef& span, const std::string& id, std::vector<std::string> headers) {
  VLOG_DEBUG(kTarget, span, "proxy: forwarding", {"id", id}, {"headers", DebugList{std::move(headers)}});
}

void upstream_connection_failed(const log::SpanRef& span, const std::string& id, const std::string& error) {
  VLOG_WARN(kTarget, span, "proxy: upstream connection failed", {"id", id}, {"error", error});
}

void upstream_headers_received(const log::SpanRef& span, const std::string& id, const std::string& status,
                               bool streaming, log::DebugPairs headers) {
  VLOG_INFO(kTarget, span, "proxy: upstream headers received", {"id", id}, {"status", status}, {"streaming", streaming},
            {"headers", std::move(headers)});
}

void failed_to_read_upstream_body(const log::SpanRef& span, const std::string& id, const std::string& error) {
  VLOG_WARN(kTarget, span, "proxy: failed to read upstream body", {"id", id}, {"error", error});
}

void upstream_body_received(const log::SpanRef& span, const std::string& id, unsigned status, std::size_t bytes,
                            const std::string& body_preview) {
  VLOG_INFO(kTarget, span, "proxy: upstream body received (buffered)", {"id", id}, {"status", status}, {"bytes", bytes},
            {"body_preview", body_preview});
}

void failed_to_build_response(const log::SpanRef& span, const std::string& id, const std::string& error) {
  VLOG_ERROR(kTarget, span, "proxy: failed to build response", {"id", id}, {"error", error});
}

// The end reason is logged by its name from stream_end_reason_name, together with the report's
// byte total and body preview.
void response_stream_ended(const std::string& id, unsigned status, const forwarding::StreamEndReport& report) {
  VLOG_INFO(kTarget, nullptr, "proxy: response stream ended", {"id", id}, {"status", status}, {"bytes", report.bytes},
            {"end_reason", forwarding::stream_end_reason_name(report.end_reason)},
            {"body_preview", report.body_preview});
}

void response_stream_cancelled(const std::string& id) {
  VLOG_WARN(kTarget, nullptr, "proxy: response stream cancelled before completion", {"id", id});
}

}  // namespace vireon::proxy::events
