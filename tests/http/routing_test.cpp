// The router's behaviour on the wire: 405 with `allow`, HEAD, path parameters, keep-alive.
#include <gtest/gtest.h>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;

namespace {

http::Handler says(std::string text) {
  return [text](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    std::string body = text;
    // The ":name" suffix appears only on routes whose pattern has a {name} parameter.
    if (auto p = ctx.param("name")) body += ":" + std::string(*p);
    co_return http::Response::text(200, body);
  };
}

http::Router test_router() {
  http::Router r;
  r.post("/api/mcp-proxy", says("proxy"));
  // The tests pattern collects GET and PUT here and DELETE on the next line, so a PATCH to it is
  // answered 405 with "GET,HEAD,PUT,DELETE".
  r.get("/api/vireon/tests/{name}", says("get")).put("/api/vireon/tests/{name}", says("put"));
  r.del("/api/vireon/tests/{name}", says("delete"));
  r.put("/api/vireon/profiles/{id}", says("update")).del("/api/vireon/profiles/{id}", says("remove"));
  r.fallback([](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    // The fallback echoes the path without the query, so "/some/page?x=1" answers "fallback
    // /some/page".
    co_return http::Response::text(200, "fallback " + ctx.request().path);
  });
  return r;
}

}  // namespace

TEST(Routing, AnswersOnTheWire) {
  TestServer server(test_router());
  struct Case {
    std::string method, target;
    unsigned status;
    std::string body;
    // nullopt means the answer must carry no allow header at all.
    std::optional<std::string> allow;
  } cases[] = {
      {"GET", "/api/mcp-proxy", 405, "", "POST"},
      {"DELETE", "/api/vireon/tests/x", 200, "delete:x", std::nullopt},
      {"PATCH", "/api/vireon/tests/x", 405, "", "GET,HEAD,PUT,DELETE"},
      {"GET", "/api/vireon/profiles/7", 405, "", "PUT,DELETE"},
      {"GET", "/api/nothing", 200, "fallback /api/nothing", std::nullopt},
      {"POST", "/some/page?x=1", 200, "fallback /some/page", std::nullopt},
      {"GET", "/api/vireon/tests/a%2Fb", 200, "get:a/b", std::nullopt},
      {"GET", "/api/vireon/tests/caf%C3%A9", 200, "get:caf\xc3\xa9", std::nullopt},
      {"GET", "/api/vireon/tests/100%25+x", 200, "get:100%+x", std::nullopt},
      {"GET", "/api/vireon/tests/%C3", 400, "Invalid URL: Invalid UTF-8 in `name`", std::nullopt},
  };
  for (const auto& c : cases) {
    // "100%25+x" must come back as "100%+x", because "+" stays literal in a path segment, unlike
    // in query decoding. "%C3" is a truncated UTF-8 sequence and is rejected with 400.
    auto res = fetch(server.port(), c.method, c.target);
    ASSERT_TRUE(res) << c.method << " " << c.target;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res->body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(res->header("allow"), c.allow) << c.method << " " << c.target;
    if (c.status == 405) {
      // A 405 has an empty body, but it is still framed with an explicit Content-Length of 0.
      EXPECT_EQ(res->header("content-length"), "0");
    }
  }
}

TEST(Routing, HeadRunsTheGetHandlerAndDropsTheBody) {
  TestServer server(test_router());
  RawClient client(server.port());
  auto head = client.exchange("HEAD", "/api/vireon/tests/abc");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // HEAD reports the length the GET body would have, which is 7 for "get:abc", while sending no
  // body bytes.
  EXPECT_EQ(head->header("content-length"), std::to_string(std::string("get:abc").size()));
  EXPECT_EQ(head->body, "");
  // Nothing of a body was sent: the next answer on the connection is read cleanly.
  auto get = client.exchange("GET", "/api/vireon/tests/abc");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "get:abc");
}

TEST(Routing, KeepAliveServesManyRequestsOnOneConnection) {
  TestServer server(test_router());
  RawClient client(server.port());
  for (int i = 0; i < 5; ++i) {
    auto res = client.exchange("GET", "/api/vireon/tests/n" + std::to_string(i));
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, "get:n" + std::to_string(i));
    // A kept-alive HTTP/1.1 answer carries no connection header, as in the head table's
    // kept_alive_with_length row.
    EXPECT_FALSE(res->header("connection").has_value());
  }
}

TEST(Routing, PipelinedRequestsAreAnsweredInOrder) {
  TestServer server(test_router());
  RawClient client(server.port());
  std::string both = make_request("GET", "/api/vireon/tests/one", server.port()) +
                     make_request("GET", "/api/vireon/tests/two", server.port());
  // Both requests go out in a single send, before either answer is read. The two answers are then
  // read back in order from the same connection.
  ASSERT_TRUE(client.send(both));
  auto first = client.read_response();
  auto second = client.read_response();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "get:one");
  EXPECT_EQ(second->body, "get:two");
}
