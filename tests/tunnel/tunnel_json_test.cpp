/*
 * Pins the exact JSON text of tunnel events, tunnel info and tunnel status, and the UTC timestamp
 * text, by comparing whole strings. Member order, escaping and null forms all count.
 */
#include "tunnel/tunnel_json.hpp"

#include <gtest/gtest.h>

namespace vireon::tunnel {
namespace {

TEST(TunnelEventJson, RequestMembersInOrder) {
  // The fields are id, ts, method, path, headers and body preview. Header pairs come out as
  // two-element arrays in the order given.
  TunnelEvent e = TunnelRequestEvent{"0b4f",
                                     1714555800123,
                                     "POST",
                                     "/mcp?x=1",
                                     {{"content-type", "application/json"}, {"accept", "a, b"}},
                                     R"({"jsonrpc":"2.0"})"};
  EXPECT_EQ(
      tunnel_event_json(e),
      R"({"type":"tunnel_request","id":"0b4f","ts":1714555800123,"method":"POST","path":"/mcp?x=1",)"
      R"("headers":[["content-type","application/json"],["accept","a, b"]],"body_preview":"{\"jsonrpc\":\"2.0\"}"})");
}

TEST(TunnelEventJson, ResponseWithoutHeadersAndWithEmptyPreview) {
  // A negative ts is written as is, and an empty header list is written as [].
  TunnelEvent e = TunnelResponseEvent{"id1", -5, 502, {}, ""};
  EXPECT_EQ(tunnel_event_json(e),
            R"({"type":"tunnel_response","id":"id1","ts":-5,"status":502,"headers":[],"body_preview":""})");
}

TEST(TunnelEventJson, LineBreaksAndQuotesEscapedSoTheEventIsOneLine) {
  TunnelEvent e = TunnelResponseEvent{"i", 7, 200, {}, "line1\nline2\r\t\"q\" \\ \x01 \xc3\xa9 \x7f"};
  const auto json = tunnel_event_json(e);
  EXPECT_EQ(json,
            "{\"type\":\"tunnel_response\",\"id\":\"i\",\"ts\":7,\"status\":200,\"headers\":[],"
            "\"body_preview\":\"line1\\nline2\\r\\t\\\"q\\\" \\\\ \\u0001 \xc3\xa9 \x7f\"}");
  // No raw line break may remain, so each event fits on a single line.
  EXPECT_EQ(json.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vireon::tunnel

namespace vireon::tunnel {
namespace {

// Builds a fixed base instant plus the given nanoseconds, so every case below differs only in its
// fraction.
UtcTime at(std::int64_t nanos_after_base) {
  using namespace std::chrono;
  return UtcTime(sys_days{2026y / May / 1} + 9h + 30min) + nanoseconds(nanos_after_base);
}

TEST(StartedAtText, FractionWithThreeSixOrNineDigits) {
  // The fraction uses the fewest of 3, 6 or 9 digits that keeps every nonzero digit. 120'000'000
  // gives .120, 1'000 needs six digits (.000001), 1 needs nine, and a zero fraction is left out.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "2026-05-01T09:30:00Z"},
      {120'000'000, "2026-05-01T09:30:00.120Z"},
      {123'456'000, "2026-05-01T09:30:00.123456Z"},
      {123'456'789, "2026-05-01T09:30:00.123456789Z"},
      {1'000, "2026-05-01T09:30:00.000001Z"},
      {1, "2026-05-01T09:30:00.000000001Z"},
      {59'999'999'999, "2026-05-01T09:30:59.999999999Z"},
  };
  for (const auto& [nanos, text] : cases) EXPECT_EQ(started_at_text(at(nanos)), text);
  // A default-constructed UtcTime prints as the epoch.
  EXPECT_EQ(started_at_text(UtcTime{}), "1970-01-01T00:00:00Z");
}

TEST(TunnelStatusJson, InactiveAndActiveForms) {
  // When inactive, info is null rather than absent.
  EXPECT_EQ(tunnel_status_json(std::nullopt), R"({"active":false,"info":null})");
  const TunnelInfo info{"http://alpha.localhost:5/", "alpha", at(120'000'000)};
  EXPECT_EQ(tunnel_info_json(info),
            R"({"url":"http://alpha.localhost:5/","subdomain":"alpha","started_at":"2026-05-01T09:30:00.120Z"})");
  EXPECT_EQ(tunnel_status_json(info), R"({"active":true,"info":)" + tunnel_info_json(info) + "}");
  // A missing subdomain is written as null, while an empty one stays "". The two are kept apart.
  EXPECT_EQ(tunnel_info_json({"u", std::nullopt, at(0)}),
            R"({"url":"u","subdomain":null,"started_at":"2026-05-01T09:30:00Z"})");
  EXPECT_EQ(tunnel_info_json({"u", "", at(0)}), R"({"url":"u","subdomain":"","started_at":"2026-05-01T09:30:00Z"})");
}

}  // namespace
}  // namespace vireon::tunnel
