// The Host and Origin checks of the local server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/local_guard.hpp"
#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"
#include "tests/support/log_capture.hpp"

using namespace vireon;
using namespace vireon::server;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// One API route and a page-shell fallback, wrapped by add_server_layers. The port passed in is the
// one the Host header must name.
http::Router guarded_router(std::uint16_t port) {
  http::Router r;
  r.get("/api/auth/status", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::Response::json(200, nlohmann::json{{"signed_in", false}});
  });
  r.fallback([](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::Response::bytes(200, "text/html", "shell");
  });
  add_server_layers(r, port);
  return r;
}

}  // namespace

TEST(LocalGuard, HostAndOriginChecks) {
  LogCapture logs("info");
  TestServer server(guarded_router);
  std::string port = std::to_string(server.port());
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string target;
    Headers headers;
    unsigned status;
    std::string why;  // start of the refusal
  } cases[] = {
      {"/api/auth/status", {{"Host", "localhost:" + port}}, 200, ""},
      {"/api/auth/status", {{"Host", "127.0.0.1:" + port}}, 200, ""},
      {"/api/auth/status", {{"Host", "LocalHost:" + port}}, 200, ""},
      {"/", {{"Host", "localhost:" + port}}, 200, ""},
      {"/api/auth/status", {{"Host", "evil.example:" + port}}, 403, "request refused: the Host header"},
      {"/", {{"Host", "rebound.example"}}, 403, "request refused: the Host header"},
      {"/api/auth/status", {{"Host", "localhost"}}, 403, "request refused: the Host header"},
      {"/api/auth/status", {{"Host", "localhost:1"}}, 403, "request refused: the Host header"},
      {"/api/auth/status", {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200, ""},
      {"/api/auth/status", {{"Host", "localhost:" + port}, {"Origin", "http://127.0.0.1:" + port}}, 200, ""},
      {"/api/auth/status",
       {{"Host", "localhost:" + port}, {"Origin", "http://evil.example"}},
       403,
       "request refused: the API accepts no cross-origin requests"},
      {"/api/auth/status",
       {{"Host", "localhost:" + port}, {"Origin", "null"}},
       403,
       "request refused: the API accepts no cross-origin requests"},
      {"/api/auth/status",
       {{"Host", "localhost:" + port}, {"Origin", "https://localhost:" + port}},
       403,
       "request refused: the API accepts no cross-origin requests"},
      {"/api/nothing",
       {{"Host", "localhost:" + port}, {"Origin", "http://evil.example"}},
       403,
       "request refused: the API accepts no cross-origin requests"},
      // Outside /api/ the page shell may be embedded or linked from anywhere.
      {"/index.html", {{"Host", "localhost:" + port}, {"Origin", "http://evil.example"}}, 200, ""},
  };
  for (const auto& c : cases) {
    auto res = fetch(server.port(), "GET", c.target, c.headers);
    ASSERT_TRUE(res) << c.target;
    // The last header is the Origin when there is one, else the Host, so a failing row can be told
    // apart.
    EXPECT_EQ(res->status, c.status) << c.target << " " << c.headers.back().second;
    // A refusal is a JSON object with one member, error, whose text starts with the row's why.
    if (c.status == 403) {
      EXPECT_EQ(res->header("content-type"), "application/json");
      auto body = nlohmann::json::parse(res->body);
      EXPECT_TRUE(body["error"].get<std::string>().starts_with(c.why)) << res->body;
      EXPECT_EQ(body.size(), 1u);
    }
  }
  // Eight rows expect 403, four Host refusals and four Origin refusals, and each must log one WARN
  // line.
  EXPECT_EQ(logs.matching({" WARN ", "4xx response status=403 Forbidden"}).size(), 8u);
}

TEST(LocalGuard, ARequestWithoutHostIsRefused) {
  TestServer server(guarded_router);
  RawClient client(server.port());
  // RawClient sends these bytes as written, so the request has no Host header at all; it is
  // refused like a wrong Host.
  client.send("GET /api/auth/status HTTP/1.0\r\n\r\n");
  auto res = client.read_response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

// The WARN line for a refusal carries the http span prefix, so refused requests are traced like
// routed ones.
TEST(LocalGuard, RefusalsAreTracedWithTheirSpan) {
  LogCapture logs("info");
  TestServer server(guarded_router);
  ASSERT_TRUE(fetch(server.port(), "GET", "/api/auth/status", {{"Host", "evil.example"}}));
  EXPECT_TRUE(logs.wait_for({"WARN http{method=GET path=/api/auth/status uri=/api/auth/status}: mcp_vireon::server: "
                             "4xx response status=403 Forbidden"},
                            2s));
}
