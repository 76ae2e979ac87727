#pragma once
// The log events of the MCP proxy (target mcp_vireon::proxy), one helper per event. They carry no
// logic of their own: each hands its fields to the logging facility.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forwarding/stream_end.hpp"
#include "log/log.hpp"

namespace vireon::proxy::events {

inline constexpr std::string_view kTarget = "mcp_vireon::proxy";

void received_request(const log::SpanRef& span, const std::string& id, const std::string& url, std::size_t body_bytes);
void invalid_url(const log::SpanRef& span, const std::string& id, const std::string& url);
void forwarding(const log::SpanRef& span, const std::string& id, std::vector<std::string> headers);
void upstream_connection_failed(const log::SpanRef& span, const std::string& id, const std::string& error);
// status: the code and its reason phrase, e.g. "200 OK".
void upstream_headers_received(const log::SpanRef& span, const std::string& id, const std::string& status,
                               bool streaming, log::DebugPairs headers);
void failed_to_read_upstream_body(const log::SpanRef& span, const std::string& id, const std::string& error);
void upstream_body_received(const log::SpanRef& span, const std::string& id, unsigned status, std::size_t bytes,
                            const std::string& body_preview);
void failed_to_build_response(const log::SpanRef& span, const std::string& id, const std::string& error);
void response_stream_ended(const std::string& id, unsigned status, const forwarding::StreamEndReport& report);
void response_stream_cancelled(const std::string& id);

}  // namespace vireon::proxy::events
