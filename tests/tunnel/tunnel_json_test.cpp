#include "tunnel/tunnel_json.hpp"

#include <gtest/gtest.h>

namespace vireon::tunnel {
namespace {

TEST(TunnelEventJson, RequestMembersInOrder) {
  TunnelEvent e = TunnelRequestEvent{"0b4f", 1714555800123, "POST", "/mcp?x=1",
                                     {{"content-type", "application/json"}, {"accept", "a, b"}},
                                     R"({"jsonrpc":"2.0"})"};
  EXPECT_EQ(tunnel_event_json(e),
            R"({"type":"tunnel_request","id":"0b4f","ts":1714555800123,"method":"POST","path":"/mcp?x=1",)"
            R"("headers":[["content-type","application/json"],["accept","a, b"]],"body_preview":"{\"jsonrpc\":\"2.0\"}"})");
}

TEST(TunnelEventJson, ResponseWithoutHeadersAndWithEmptyPreview) {
  TunnelEvent e = TunnelResponseEvent{"id1", -5, 502, {}, ""};
  EXPECT_EQ(tunnel_event_json(e), R"({"type":"tunnel_response","id":"id1","ts":-5,"status":502,"headers":[],"body_preview":""})");
}

TEST(TunnelEventSse, OneDataLineWithLineBreaksAndQuotesEscaped) {
  TunnelEvent e = TunnelResponseEvent{"i", 7, 200, {}, "line1\nline2\r\t\"q\" \\ \x01 \xc3\xa9 \x7f"};
  const auto sse = tunnel_event_sse(e);
  EXPECT_EQ(sse,
            "data: {\"type\":\"tunnel_response\",\"id\":\"i\",\"ts\":7,\"status\":200,\"headers\":[],"
            "\"body_preview\":\"line1\\nline2\\r\\t\\\"q\\\" \\\\ \\u0001 \xc3\xa9 \x7f\"}\n\n");
  EXPECT_EQ(sse.find('\n'), sse.size() - 2);
  EXPECT_EQ(kSseKeepAlive, ":\n\n");
}

}  // namespace
}  // namespace vireon::tunnel
