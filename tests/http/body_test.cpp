// Body and query extractors with their rejections, over real sockets.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;

namespace {

// Counts entries into the /proxy handler past its query checks. It is reset before each case, so a
// rejected query can be shown to leave the body unread.
std::atomic<int> body_reads{0};

// /raw answers with the body's byte count, /json re-serializes the parsed value, /strict also
// demands an object, and /proxy reads the query before the body. The first test relies on
// kDefaultBodyLimit being 52,428,800 bytes.
http::Router extractor_router(std::uint64_t body_limit = http::kDefaultBodyLimit) {
  http::Router r;
  r.body_limit(body_limit);
  r.post("/raw", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto body = co_await ctx.read_body();
    // The error side of each extractor result converts to a Response, so a rejection goes back to
    // the client unchanged.
    if (!body) co_return std::move(body).error();
    co_return http::Response::text(200, std::to_string(body->size()));
  });
  r.post("/json", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto value = co_await ctx.read_json();
    if (!value) co_return std::move(value).error();
    // The case table shows the output with object keys in sorted order, e.g. {"b":..,"a":null}
    // comes back as {"a":null,"b":..}.
    co_return http::Response::json(200, *value);
  });
  // A handler with its own reader of the shape it expects.
  r.post("/strict", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto value = co_await ctx.read_json();
    if (!value) co_return std::move(value).error();
    // Gives a 422 whose body starts "Failed to deserialize the JSON body into the target type: ".
    if (!value->is_object()) co_return http::json_data_rejection("invalid type: expected an object");
    co_return http::Response::text(200, "ok");
  });
  // Query first, then the body, as the proxy does.
  r.post("/proxy", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    // A missing or repeated url yields a 400 naming the field.
    auto url = ctx.query().required("url");
    if (!url) co_return std::move(url).error();
    // The outer result fails on non-digits. The inner optional is empty when limit is absent and
    // is printed as "-". "%2B2" decodes to "+2" and is accepted as 2.
    auto limit = ctx.query().optional_unsigned("limit");
    if (!limit) co_return std::move(limit).error();
    // Reached only once both query checks pass, so any query rejection leaves body_reads at 0.
    ++body_reads;
    auto body = co_await ctx.read_body();
    if (!body) co_return std::move(body).error();
    co_return http::Response::text(200, *url + " limit=" + (*limit ? std::to_string(**limit) : "-") + " body=" + *body);
  });
  return r;
}

void expect_plain_text(const RawResponse& res) { EXPECT_EQ(res.header("content-type"), "text/plain; charset=utf-8"); }

}  // namespace

TEST(BodyLimit, ExactlyTheLimitIsReadOneByteMoreIs413) {
  TestServer server(extractor_router());
  constexpr std::size_t limit = 52'428'800;
  auto ok = fetch(server.port(), "POST", "/raw", {}, std::string(limit, 'x'));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, std::to_string(limit));

  // The declared length alone decides: the answer comes before the body is sent.
  RawClient client(server.port());
  // Only the head is sent, declaring limit + 1 bytes. The 413 arrives without any body bytes, and
  // the connection is closed because the body was never read.
  ASSERT_TRUE(
      client.send("POST /raw HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n\r\n"));
  auto big = client.read_response();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(big->body, "Failed to buffer the request body: length limit exceeded");
  expect_plain_text(*big);
  EXPECT_EQ(big->header("connection"), "close");
}

TEST(BodyLimit, ChunkedBodiesAreCountedAsTheyArrive) {
  // With a limit of 10, "hello" + "world" (10 bytes) passes, while "hello" + "world!" (11 bytes)
  // is refused, though neither declares a length.
  TestServer server(extractor_router(10));
  auto chunked = [&](std::string chunks) {
    RawClient client(server.port());
    client.send("POST /raw HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks);
    return client.read_response();
  };
  auto within = chunked("5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n");
  ASSERT_TRUE(within);
  EXPECT_EQ(within->status, 200);
  EXPECT_EQ(within->body, "10");
  auto over = chunked("5\r\nhello\r\n6\r\nworld!\r\n0\r\n\r\n");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
}

TEST(BodyRead, UnreadableBodyIs400) {
  TestServer server(extractor_router());
  RawClient client(server.port());
  // "zz" is not a hexadecimal chunk size, so buffering fails with 400.
  client.send("POST /raw HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n");
  auto res = client.read_response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_TRUE(res->body.starts_with("Failed to buffer the request body: ")) << res->body;
  expect_plain_text(*res);
}

TEST(BodyRead, ExpectContinueGetsAnInterimAnswerBeforeTheBody) {
  TestServer server(extractor_router());
  RawClient client(server.port());
  // The client holds the 3 body bytes back until it has seen the interim answer.
  client.send("POST /raw HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(client.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("abc");
  auto res = client.read_response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "3");
}

TEST(JsonBody, Rejections) {
  using namespace std::string_literals;
  TestServer server(extractor_router());
  // 200 nested arrays exceed the parser's recursion limit.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  // The table shows that an absent, text/plain or application/jsonx type gives 415. Parameters,
  // other letter case and a +json suffix are accepted.
  struct Case {
    std::string path;
    std::optional<std::string> content_type;
    std::string body;
    unsigned status;
    std::string body_prefix;
  } cases[] = {
      {"/json", std::nullopt, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"/json", "text/plain", "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"/json", "application/jsonx", "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"/json", "application/json", R"({"b":[1,2.5,"x"],"a":null})", 200, R"({"a":null,"b":[1,2.5,"x"]})"},
      {"/json", "application/json; charset=utf-8", "[]", 200, "[]"},
      {"/json", "Application/JSON", "1", 200, "1"},
      {"/json", "application/vnd.api+json", "\"s\"", 200, "\"s\""},
      {"/json", "application/json", "{", 400, "Failed to parse the request body as JSON: "},
      {"/json", "application/json", "", 400, "Failed to parse the request body as JSON: "},
      {"/json", "application/json", "{} x", 400, "Failed to parse the request body as JSON: "},
      {"/json", "application/json", "\"\xff\"", 400, "Failed to parse the request body as JSON: "},
      {"/json", "application/json", deep, 400, "Failed to parse the request body as JSON: recursion limit exceeded"},
      {"/json", "application/json", "\xEF\xBB\xBF{}", 400,
       "Failed to parse the request body as JSON: unexpected byte-order mark"},
      {"/json", "application/json", "{}\0junk"s, 400, "Failed to parse the request body as JSON: unexpected byte 0x00"},
      // Well-formed, but a document cannot hold them.
      {"/json", "application/json", "[1e400]", 400, "Failed to parse the request body as JSON: number out of range"},
      {"/json", "application/json", R"({"a":"\ud800"})", 400,
       "Failed to parse the request body as JSON: invalid string"},
      {"/json", "application/json", "[1e-400,1e16,-0.0]", 200, "[0.0,1e16,-0.0]"},
      {"/strict", "application/json", "[1]", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: expected an object"},
      {"/strict", "application/json", "{}", 200, "ok"},
  };
  // A fresh request per case. Every non-200 answer must be plain text.
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.content_type) headers.emplace_back("Content-Type", *c.content_type);
    auto res = fetch(server.port(), "POST", c.path, headers, c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body;
    EXPECT_TRUE(res->body.starts_with(c.body_prefix)) << c.body << " -> " << res->body;
    if (c.status != 200) expect_plain_text(*res);
  }
}

// An encoded url keeps its reserved characters and '+' becomes a space. An unencoded '&' ends the
// url field, so "b=2" becomes a separate field that is ignored.
TEST(QueryExtraction, DecodedBeforeTheBodyIsRead) {
  TestServer server(extractor_router());
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  } cases[] = {
      {"/proxy?url=http%3A%2F%2Fh%2Fmcp%3Fa%3D1+2", 200, "http://h/mcp?a=1 2 limit=- body=B"},
      {"/proxy?url=http://h/mcp?a=1&b=2", 200, "http://h/mcp?a=1 limit=- body=B"},
      {"/proxy?url=x&limit=%2B2", 200, "x limit=2 body=B"},
      {"/proxy", 400, "Failed to deserialize query string: missing field `url`"},
      {"/proxy?url=a&url=b", 400, "Failed to deserialize query string: duplicate field `url`"},
      {"/proxy?url=a&limit=ten", 400, "Failed to deserialize query string: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    body_reads = 0;
    auto res = fetch(server.port(), "POST", c.target, {}, std::string("B"));
    ASSERT_TRUE(res) << c.target;
    EXPECT_EQ(res->status, c.status) << c.target;
    EXPECT_EQ(res->body, c.body) << c.target;
    // A successful case reads the body exactly once; a rejected one never reads it.
    EXPECT_EQ(body_reads.load(), c.status == 200 ? 1 : 0) << c.target;
    if (c.status != 200) {
      expect_plain_text(*res);
      // The body was never read, so the connection cannot be reused.
      EXPECT_EQ(res->header("connection"), "close");
    }
  }
}
