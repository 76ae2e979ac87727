// The request-tracing layer on the wire: span fields, the 4xx/5xx events and the layer's own.
#include <gtest/gtest.h>

#include "server/api_error.hpp"
#include "server/local_guard.hpp"
#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_bodies.hpp"
#include "tests/http/support/test_server.hpp"
#include "tests/support/log_capture.hpp"

using namespace vireon;
using namespace vireon::server;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// The handler converts the error with the request's span, so the failure event is logged inside
// that span.
http::Handler fails_with(ApiError error) {
  return [error](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    co_return into_response(unexpected(error), ctx.span());
  };
}

// Routes cover a proxied POST, a templated path, each ApiError kind, a status with no standard
// name, a slow streamed failure and a fallback.
http::Router traced_router(std::uint16_t port) {
  http::Router r;
  r.post("/api/mcp-proxy", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::Response::text(200, "proxied");
  });
  r.get("/api/vireon/tests/{name}", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    VLOG_INFO("mcp_vireon::tests_api", ctx.span(), "handler ran");
    co_return into_response(nlohmann::json{{"name", std::string(*ctx.param("name"))}}, ctx.span());
  });
  // The quote and newline let the tests see the message kept raw in the logs and escaped in the
  // body.
  r.get("/api/internal", fails_with(ApiError::internal("boom \"quoted\"\nsecond line")));
  r.get("/api/unauthorized", fails_with(ApiError::unauthorized()));
  r.get("/api/cloud404", fails_with(ApiError::cloud(cloud::CloudError::http(404, "no project"))));
  r.get("/api/cloud503", fails_with(ApiError::cloud(cloud::CloudError::http(503, "maintenance"))));
  r.get("/api/cloudnet", fails_with(ApiError::cloud(cloud::CloudError::network("timed out"))));
  // 599 has no standard reason phrase; the unknown-status test relies on it.
  r.get("/api/teapot",
        [](http::RequestContext&) -> asio::awaitable<http::Response> { co_return http::Response::empty(599); });
  // A failing stream whose head is ready after 30 ms and whose body lasts 300 ms.
  r.get("/api/stream", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    // This pause comes before the head exists, so it counts toward latency_ms.
    co_await async_sleep(30ms);
    co_return http::Response::streamed(503, {},
                                       std::make_unique<ListSource>(std::vector<std::string>{"x", "x"}, 150ms));
  });
  r.fallback([](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::Response::bytes(200, "text/html", "<html></html>");
  });
  add_server_layers(r, port);
  return r;
}

// The line of a message, with the index of the line in the capture.
std::pair<int, std::string> find(const LogCapture& logs, std::string_view message) {
  // Returns the first matching line and its index, or -1 and an empty string. A missing line then
  // fails ASSERT_GE, and EXPECT_LT can compare the order of events.
  auto lines = logs.lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(message) != std::string::npos) return {static_cast<int>(i), lines[i]};
  return {-1, ""};
}

}  // namespace

// The span's path is the route template where a route matches, even when the method is not allowed
// there. For unmatched and fallback requests it is the raw path without the query, while uri keeps
// the query.
TEST(Trace, SpanFieldsForRoutesMethodNotAllowedAndFallback) {
  LogCapture logs("debug");
  TestServer server(traced_router);
  struct Case {
    std::string method, target, span;
  } cases[] = {
      {"GET", "/api/vireon/tests/abc?x=1",
       "http{method=GET path=/api/vireon/tests/{name} uri=/api/vireon/tests/abc?x=1}:"},
      {"GET", "/api/mcp-proxy", "http{method=GET path=/api/mcp-proxy uri=/api/mcp-proxy}:"},
      {"GET", "/api/nothing?q", "http{method=GET path=/api/nothing uri=/api/nothing?q}:"},
      {"POST", "/some/page", "http{method=POST path=/some/page uri=/some/page}:"},
      {"GET", "/", "http{method=GET path=/ uri=/}:"},
  };
  for (const auto& c : cases) {
    // Clearing for each row stops a line from an earlier request from satisfying this row's wait.
    logs.clear();
    ASSERT_TRUE(fetch(server.port(), c.method, c.target)) << c.target;
    ASSERT_TRUE(logs.wait_for({"DEBUG", c.span, "mcp_vireon::http::trace: started processing request"}, 2s))
        << c.target;
  }
}

// At info level the tracing layer logs nothing for a 200, so the one captured line is the
// handler's own.
TEST(Trace, SuccessfulRequestsLogNothingAtInfoFromTheLayer) {
  LogCapture logs("info");
  TestServer server(traced_router);
  auto res = fetch(server.port(), "GET", "/api/vireon/tests/abc");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"name":"abc"})");
  // Only the handler's own event, carrying the span.
  ASSERT_TRUE(logs.wait_for({"handler ran"}, 2s));
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("  INFO http{method=GET path=/api/vireon/tests/{name} uri=/api/vireon/tests/abc}: "
                          "mcp_vireon::tests_api: handler ran"),
            std::string::npos)
      << lines[0];
}

// A 4xx from routing, from a handler or from a bad percent-escape gives one WARN status line. It
// gives neither the handler-failure event nor the layer's "response failed".
TEST(Trace, ClientErrorsLogAWarning) {
  LogCapture logs("info");
  TestServer server(traced_router);
  struct Case {
    std::string target;
    std::string status;
  } cases[] = {
      {"/api/mcp-proxy", "405 Method Not Allowed"},
      {"/api/unauthorized", "401 Unauthorized"},
      {"/api/cloud404", "404 Not Found"},
      {"/api/vireon/tests/%FF", "400 Bad Request"},
  };
  for (const auto& c : cases) {
    logs.clear();
    auto res = fetch(server.port(), "GET", c.target);
    ASSERT_TRUE(res);
    ASSERT_TRUE(logs.wait_for({" WARN ", "mcp_vireon::server: 4xx response status=" + c.status + " latency_ms="}, 2s))
        << c.target;
    EXPECT_TRUE(logs.matching({"request handler failed"}).empty()) << c.target;
    EXPECT_TRUE(logs.matching({"response failed"}).empty()) << c.target;
  }
  // Bodies carry only the message: the "cloud: HTTP 404" prefix used in logs is left out.
  auto res = fetch(server.port(), "GET", "/api/cloud404");
  EXPECT_EQ(res->body, R"({"error":"no project"})");
  EXPECT_EQ(fetch(server.port(), "GET", "/api/unauthorized")->body, R"({"error":"sign in required"})");
}

// A 5xx gives three ERROR events in the request span, in this order: the handler failure with its
// raw error text, the server's 5xx status line with latency_ms, and the trace layer's "response
// failed" with a classification and a latency in ms.
TEST(Trace, ServerErrorsLogThreeEventsInOrder) {
  LogCapture logs("info");
  TestServer server(traced_router);
  auto res = fetch(server.port(), "GET", "/api/internal");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  // The body escapes the quote and newline as JSON; parsing it back gives the raw message.
  EXPECT_EQ(res->body, R"({"error":"boom \"quoted\"\nsecond line"})");
  EXPECT_EQ(nlohmann::json::parse(res->body)["error"], "boom \"quoted\"\nsecond line");
  // Waiting for the last event first makes sure all three are captured before their positions are
  // compared.
  ASSERT_TRUE(logs.wait_for({"response failed"}, 2s));
  auto [failed_at, failed] = find(logs, "request handler failed");
  auto [status_at, status] = find(logs, "5xx response");
  auto [layer_at, layer] = find(logs, "response failed");
  ASSERT_GE(failed_at, 0);
  EXPECT_LT(failed_at, status_at);
  EXPECT_LT(status_at, layer_at);
  std::string span = "http{method=GET path=/api/internal uri=/api/internal}: ";
  EXPECT_NE(failed.find("ERROR " + span +
                        "mcp_vireon::server: request handler failed error=internal: boom \"quoted\"\nsecond line"),
            std::string::npos)
      << failed;
  EXPECT_NE(
      status.find("ERROR " + span + "mcp_vireon::server: 5xx response status=500 Internal Server Error latency_ms="),
      std::string::npos)
      << status;
  EXPECT_NE(layer.find("ERROR " + span +
                       "mcp_vireon::http::trace: response failed "
                       "classification=Status code: 500 Internal Server Error latency="),
            std::string::npos)
      << layer;
  EXPECT_TRUE(layer.ends_with(" ms")) << layer;
}

// A cloud 503 keeps its status and logs the handler failure before the status line. A network
// failure has no status, so it maps to 502 with a "network error:" body.
TEST(Trace, CloudFailures) {
  LogCapture logs("info");
  TestServer server(traced_router);
  auto unavailable = fetch(server.port(), "GET", "/api/cloud503");
  ASSERT_TRUE(unavailable);
  EXPECT_EQ(unavailable->status, 503);
  EXPECT_EQ(unavailable->body, R"({"error":"maintenance"})");
  ASSERT_TRUE(logs.wait_for({"response failed"}, 2s));
  // The handler's failure event must come before the 5xx status line.
  EXPECT_LT(find(logs, "request handler failed error=cloud: HTTP 503: maintenance").first,
            find(logs, "5xx response status=503 Service Unavailable").first);

  auto network = fetch(server.port(), "GET", "/api/cloudnet");
  ASSERT_TRUE(network);
  EXPECT_EQ(network->status, 502);
  EXPECT_EQ(network->body, R"({"error":"network error: timed out"})");
}

// Both the server's 5xx line and the layer's classification print "<unknown status code>" for 599.
TEST(Trace, UnknownStatusCodesAreNamedSo) {
  LogCapture logs("info");
  TestServer server(traced_router);
  ASSERT_TRUE(fetch(server.port(), "GET", "/api/teapot"));
  EXPECT_TRUE(logs.wait_for({"5xx response status=599 <unknown status code>"}, 2s));
  EXPECT_TRUE(logs.wait_for({"classification=Status code: 599 <unknown status code>"}, 2s));
}

// latency_ms is measured to the response head, so it includes the 30 ms pause. The end of the body
// is a separate DEBUG event whose stream_duration is checked on its own.
TEST(Trace, StreamedAnswersAreTimedToTheirHeadAndLogTheirEnd) {
  LogCapture logs("debug");
  TestServer server(traced_router);
  auto res = fetch(server.port(), "GET", "/api/stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "xx");
  ASSERT_TRUE(logs.wait_for({"end of stream"}, 2s));
  auto [at, status] = find(logs, "5xx response");
  auto latency = std::stoul(field_of(status, "latency_ms"));
  EXPECT_GE(latency, 30u);
  EXPECT_LT(latency, 300u);  // the body's 450 ms are not counted
  auto [end_at, end] = find(logs, "end of stream");
  EXPECT_NE(end.find("DEBUG http{method=GET path=/api/stream uri=/api/stream}: mcp_vireon::http::trace: end of stream "
                     "stream_duration="),
            std::string::npos)
      << end;
  auto duration = std::stoul(field_of(end, "stream_duration"));
  // The end event must report at least 400 ms, covering the streamed body and not just the head.
  EXPECT_GE(duration, 400u);
  EXPECT_TRUE(field_of(end, "stream_duration").ends_with(" ms"));
}
