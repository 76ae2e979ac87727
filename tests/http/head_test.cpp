/*
 * These tests check answer_head, which builds the status line and header block from a Response, an
 * HTTP version, a keep-alive choice, a framing kind and a body length. Each table row gives the
 * exact expected bytes. For statuses that have a registered phrase, the head must also match the
 * one Beast's own serializer writes from the same inputs. response_of turns a row into a Response,
 * and beast_head builds the matching Beast message and prints its header part. Each instantiated
 * case is named after its name field.
 */
#include <gtest/gtest.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>
#include <sstream>
#include <string>

#include "http/head_convert.hpp"

namespace vireon::http {
namespace {

namespace bhttp = boost::beast::http;

// version uses Beast's encoding, so 11 means HTTP/1.1 and 10 means HTTP/1.0. length is only
// written when framing is Framing::length.
struct HeadCase {
  const char* name;
  unsigned status;
  std::vector<HeaderPair> headers;
  unsigned version;
  bool keep_alive;
  Framing framing;
  std::size_t length;
  std::string expected;
};
// This makes gtest print a failing case by its name rather than by the bytes of the struct.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

Response response_of(const HeadCase& c) {
  Response res;
  res.status = static_cast<std::uint16_t>(c.status);
  // append keeps repeated names in order, so the two x-a headers come out as "x-a: 1" and then
  // "x-a: 2".
  for (const auto& h : c.headers) res.headers.append(h.name, h.value);
  return res;
}

// The same head as Beast's own serializer writes it, for a status with a registered phrase.
std::string beast_head(const HeadCase& c) {
  bhttp::response<bhttp::empty_body> m;
  m.version(c.version);
  m.result(c.status);
  // Only headers that pass header_allowed reach Beast. In the dropping row, the expected head
  // keeps just x-tab and x-high, so framing headers, connection, a name containing a space, and
  // values with a control character or DEL are left out by both writers.
  for (const auto& h : c.headers)
    if (header_allowed(h.name, h.value)) m.insert(h.name, h.value);
  // Beast's keep_alive adds "Connection: close" for HTTP/1.1 only when the connection is not kept
  // alive, and "Connection: keep-alive" for HTTP/1.0 only when it is, matching the closing and
  // http10_kept_alive rows.
  m.keep_alive(c.keep_alive);
  if (c.framing == Framing::length) m.content_length(c.length);
  if (c.framing == Framing::chunked) m.chunked(true);
  std::ostringstream out;
  // Streaming the header base writes the start line, the fields and the blank line, with no body.
  out << m.base();
  return out.str();
}

class AnswerHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(AnswerHead, WrittenAsOnTheWire) {
  const auto& c = GetParam();
  const auto head = answer_head(response_of(c), c.version, c.keep_alive, c.framing, c.length);
  EXPECT_EQ(head, c.expected);
  // For 600 the table expects an empty phrase, and 42 is expected to become 500, so neither can be
  // compared with Beast's output.
  if (c.status != 600 && c.status != 42) {  // Beast writes a placeholder for a code without a phrase
    EXPECT_EQ(head, beast_head(c));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerHead,
    ::testing::Values(
        HeadCase{"kept_alive_with_length", 200, {{"content-type", "application/json"}, {"x-a", "1"}, {"x-a", "2"}}, 11,
                 true, Framing::length, 37,
                 "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nx-a: 1\r\nx-a: 2\r\nContent-Length: 37\r\n\r\n"},
        HeadCase{"closing", 502, {{"content-type", "application/json"}}, 11, false, Framing::length, 0,
                 "HTTP/1.1 502 Bad Gateway\r\ncontent-type: application/json\r\nConnection: close\r\n"
                 "Content-Length: 0\r\n\r\n"},
        HeadCase{"http10_kept_alive", 200, {}, 10, true, Framing::length, 5,
                 "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\n"},
        HeadCase{"http10_closing", 404, {}, 10, false, Framing::length, 9,
                 "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\n"},
        HeadCase{"chunked_stream", 202, {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}}, 11, true,
                 Framing::chunked, 0,
                 "HTTP/1.1 202 Accepted\r\ncontent-type: text/event-stream\r\ncache-control: no-cache\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n"},
        HeadCase{"bodiless", 204, {{"x-b", "v"}}, 11, true, Framing::none, 0, "HTTP/1.1 204 No Content\r\nx-b: v\r\n\r\n"},
        HeadCase{"framing_and_unsendable_headers_dropped",
                 200,
                 {{"content-length", "99"},
                  {"transfer-encoding", "chunked"},
                  {"connection", "close"},
                  {"bad name", "x"},
                  {"x-ctl", "a\x01"},
                  {"x-del", "a\x7f"},
                  {"x-tab", "a\tb"},
                  {"x-high", "caf\xc3\xa9"}},
                 11,
                 true,
                 Framing::length,
                 2,
                 "HTTP/1.1 200 OK\r\nx-tab: a\tb\r\nx-high: caf\xc3\xa9\r\nContent-Length: 2\r\n\r\n"},
        HeadCase{"unregistered_code_has_an_empty_phrase", 600, {}, 11, true, Framing::length, 0,
                 "HTTP/1.1 600 \r\nContent-Length: 0\r\n\r\n"},
        HeadCase{"code_out_of_range_is_500", 42, {}, 11, true, Framing::length, 0,
                 "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"}),
    [](const ::testing::TestParamInfo<HeadCase>& p) { return std::string(p.param.name); });
// clang-format on

}  // namespace
}  // namespace vireon::http
