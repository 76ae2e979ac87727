/*
 * Checks the forwarding header helpers. forwardable_headers and collect_forwardable_headers drop
 * Host and connection-level names, lowercase the names that remain, and group repeats where a name
 * first appears. header_pairs keeps every name. Both drop values that are not visible ASCII, space
 * or tab. copy_response_headers keeps the last value per name in first-appearance order, and
 * is_event_stream judges only the first Content-Type.
 */
#include "forwarding/headers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using vireon::HeaderMap;
using vireon::HeaderPair;
using namespace vireon::forwarding;

namespace {

// Appends in the given order, so repeated names stay as separate entries.
HeaderMap map_of(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  HeaderMap m;
  for (const auto& [n, v] : pairs) m.append(n, v);
  return m;
}

// Copies the view's name and value pieces into owned strings so they can be compared with expected
// vectors.
std::vector<HeaderPair> collect(const HeaderPairsView& view) {
  std::vector<HeaderPair> out;
  for (auto p : view) out.push_back({std::string(p.name), std::string(p.value)});
  return out;
}

}  // namespace

TEST(ForwardableHeaders, ValueBytes) {
  struct Case {
    std::string value;
    bool forwarded;
  };
  // Space, tab and printable ASCII pass, and so does an empty value. DEL, control bytes and any
  // byte of 0x80 or above, valid UTF-8 included, are refused.
  const Case cases[] = {
      {"plain value", true},
      {"tab\there", true},
      {"", true},
      {" ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", true},
      {"del\x7f", false},
      {"caf\xc3\xa9", false},
      {"high\x80", false},
      {"\xff", false},
      {"line\nfeed", false},
      {"carriage\rreturn", false},
      {std::string("nul\0byte", 8), false},
      {"bell\x07", false},
  };
  for (const auto& c : cases) {
    HeaderMap m;
    m.append("x-test", c.value);
    EXPECT_EQ(collect_forwardable_headers(m).size(), c.forwarded ? 1u : 0u) << "value: " << c.value;
    // The predicate must agree with the forwarding decision in every case.
    EXPECT_EQ(is_visible_ascii_value(c.value), c.forwarded);
  }
}

TEST(ForwardableHeaders, DropsHopByHopAndHostKeepsOrderAndRepeats) {
  auto m = map_of({{"Host", "localhost:7777"},
                   {"Accept", "application/json, text/event-stream"},
                   {"Connection", "keep-alive"},
                   {"x-multi", "one"},
                   {"TE", "trailers"},
                   {"Content-Length", "42"},
                   {"proxy-connection", "keep-alive"},
                   {"X-Multi", "caf\xc3\xa9"},
                   {"x-multi", "three"},
                   {"mcp-session-id", "abc=def"}});
  // Host, Connection, TE and Content-Length are gone, but proxy-connection stays. The X-Multi
  // value with non-ASCII bytes is dropped, and "three" moves up beside "one".
  const std::vector<HeaderPair> expected = {
      {"accept", "application/json, text/event-stream"},
      {"x-multi", "one"},
      {"x-multi", "three"},
      {"proxy-connection", "keep-alive"},
      {"mcp-session-id", "abc=def"},
  };
  EXPECT_EQ(collect_forwardable_headers(m), expected);
  EXPECT_EQ(collect(forwardable_headers(m)), expected);
}

TEST(HeaderPairs, KeepsEveryNameButFiltersValues) {
  auto m =
      map_of({{"host", "h"}, {"connection", "close"}, {"x-bin", "\x80"}, {"x-bin", "ok"}, {"content-length", "3"}});
  // Connection-level names survive here; only the x-bin value with byte 0x80 is dropped.
  const std::vector<HeaderPair> expected = {
      {"host", "h"}, {"connection", "close"}, {"x-bin", "ok"}, {"content-length", "3"}};
  EXPECT_EQ(collect(header_pairs(m)), expected);
  EXPECT_EQ(header_pairs(m).to_vector(), expected);
}

TEST(HeaderPairs, EmptyMapAndAllRefused) {
  HeaderMap empty;
  EXPECT_TRUE(collect(header_pairs(empty)).empty());
  auto refused = map_of({{"host", "a"}, {"te", "b"}, {"x", "\x01"}});
  EXPECT_TRUE(collect_forwardable_headers(refused).empty());
  // An empty view has begin equal to end.
  EXPECT_EQ(forwardable_headers(refused).begin(), forwardable_headers(refused).end());
}

TEST(CopyResponseHeaders, LastValueWinsInFirstAppearanceOrder) {
  auto m = map_of({{"content-type", "text/html"},
                   {"set-cookie", "a=1"},
                   {"transfer-encoding", "chunked"},
                   {"x-raw", "\xe2\x82\xac euro"},
                   {"Set-Cookie", "b=2"},
                   {"host", "upstream"},
                   {"connection", "close"},
                   {"content-length", "10"},
                   {"content-type", "application/json"}});
  // content-type keeps its first position but its last value, and Set-Cookie merges with
  // set-cookie. transfer-encoding, connection and content-length are dropped, while host and the
  // non-ASCII x-raw value are kept.
  const std::vector<HeaderPair> expected = {
      {"content-type", "application/json"},
      {"set-cookie", "b=2"},
      {"x-raw", "\xe2\x82\xac euro"},
      {"host", "upstream"},
  };
  EXPECT_EQ(copy_response_headers(m).pairs(), expected);
}

TEST(IsEventStream, ContentTypeForms) {
  struct Case {
    std::vector<std::string> content_types;
    bool event_stream;
  };
  // Matching ignores case, spaces and tabs around the type, and anything after ';', but the type
  // must match exactly. A value with bytes outside visible ASCII is rejected, and only the first
  // Content-Type counts.
  const Case cases[] = {
      {{"text/event-stream"}, true},
      {{"Text/Event-Stream; charset=utf-8"}, true},
      {{"  text/event-stream  "}, true},
      {{"\ttext/event-stream\t;x=y"}, true},
      {{"text/event-stream;"}, true},
      {{"text/event-streams"}, false},
      {{"text/event-stream-extra; charset=utf-8"}, false},
      {{"text/event stream"}, false},
      {{"application/json"}, false},
      {{""}, false},
      {{}, false},
      {{"text/event-stream; charset=\x80"}, false},
      {{"text/event-stream\x7f"}, false},
      {{"application/json", "text/event-stream"}, false},
      {{"text/event-stream", "application/json"}, true},
  };
  for (const auto& c : cases) {
    HeaderMap m;
    // An unrelated header keeps the map non-empty even in the no-Content-Type case.
    m.append("x-other", "1");
    for (const auto& v : c.content_types) m.append("Content-Type", v);
    EXPECT_EQ(is_event_stream(m), c.event_stream)
        << "first content-type: " << (c.content_types.empty() ? "(none)" : c.content_types.front());
  }
}
