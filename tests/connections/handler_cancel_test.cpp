// The socket is watched while a handler runs: a client that leaves cancels the handler, while the
// body the handler reads and requests pipelined behind it are left alone. A client that half-closes
// right after its request has left; one that half-closes after sending more requests has only
// finished sending, and gets the answers to all of them before the connection closes (the end of
// its stream is seen once: reading the socket again would wait for ever).
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_bodies.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

struct Probe {
  std::atomic<int> waiting{0};
  std::atomic<int> cancelled{0};
};

http::Router router(const std::shared_ptr<Probe>& probe) {
  http::Router r;
  // Reads the body, then waits ten seconds: only a cancellation ends it sooner.
  r.post("/wait", [probe](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto body = co_await ctx.read_body();
    asio::steady_timer timer(co_await asio::this_coro::executor, 10s);
    probe->waiting.fetch_add(1);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) probe->cancelled.fetch_add(1);
    co_return http::Response::text(200, "waited");
  });
  r.post("/echo", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto body = co_await ctx.read_body();
    if (!body) co_return std::move(body).error();
    co_await async_sleep(100ms);
    co_return http::Response::text(200, *body);
  });
  r.get("/slow", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_await async_sleep(200ms);
    co_return http::Response::text(200, "slow");
  });
  r.get("/stream", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    HeaderMap headers;
    headers.insert("content-type", "application/octet-stream");
    co_return http::Response::streamed(200, std::move(headers),
                                       std::make_unique<ListSource>(std::vector<std::string>{"ab", "cd"}));
  });
  r.get("/hello",
        [](http::RequestContext&) -> asio::awaitable<http::Response> { co_return http::Response::text(200, "hi"); });
  return r;
}

}  // namespace

TEST(HandlerCancel, AClientThatLeavesCancelsTheWaitingHandler) {
  auto probe = std::make_shared<Probe>();
  TestServer server(router(probe));
  struct Case {
    const char* name;
    bool half_close;
  } cases[] = {{"close", false}, {"half close", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    RawClient client(server.port());
    client.send(make_request("POST", "/wait", server.port(), {}, std::string("{}")));
    ASSERT_TRUE(wait_until([&] { return probe->waiting.load() == n; }));
    if (c.half_close) {
      // The server closes its side too, without an answer.
      client.shutdown_send();
      EXPECT_TRUE(client.closed_by_server());
    } else {
      client.close();
    }
    EXPECT_TRUE(wait_until([&] { return probe->cancelled.load() == n; }, 2000ms));
  }
  EXPECT_EQ(fetch(server.port(), "GET", "/hello")->body, "hi");
}

TEST(HandlerCancel, TheBodyAndPipelinedRequestsAreTheHandlersAndServedInOrder) {
  auto probe = std::make_shared<Probe>();
  TestServer server(router(probe));
  // A body that comes in two parts while the handler reads it, then two requests sent at once
  // while the first of them is still being handled.
  RawClient client(server.port());
  std::string echo = make_request("POST", "/echo", server.port(), {}, std::string("first-half|second-half"));
  auto cut = echo.size() - 11;
  client.send(std::string_view(echo).substr(0, cut));
  std::this_thread::sleep_for(100ms);
  client.send(std::string_view(echo).substr(cut));
  client.send(make_request("GET", "/slow", server.port()) + make_request("GET", "/hello", server.port()));
  auto first = client.read_response();
  auto second = client.read_response();
  auto third = client.read_response();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->body, "first-half|second-half");
  EXPECT_EQ(second->body, "slow");
  EXPECT_EQ(third->body, "hi");
  EXPECT_EQ(probe->cancelled.load(), 0);
}

TEST(HandlerCancel, AHalfClosedClientGetsTheAnswersToAllItSentAndThenTheClose) {
  auto probe = std::make_shared<Probe>();
  TestServer server(router(probe));
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    std::vector<std::string> answers;  // the bodies of the answers that come before the close
  } cases[] = {
      {"two quick answers", {"/hello", "/hello"}, {"hi", "hi"}},
      {"a streamed answer, then a quick one", {"/stream", "/hello"}, {"abcd", "hi"}},
      {"a slow answer, then a quick one", {"/slow", "/hello"}, {"slow", "hi"}},
      {"a slow answer, then a slow one", {"/slow", "/slow"}, {"slow", "slow"}},
      // Nothing sent after the request in hand: the client has left, and the handler is cancelled.
      {"a slow answer alone", {"/slow"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    std::string requests;
    for (const auto& t : c.targets) requests += make_request("GET", t, server.port());
    client.send(requests);
    client.shutdown_send();
    for (const auto& body : c.answers) {
      auto res = client.read_response();
      ASSERT_TRUE(res);
      EXPECT_EQ(res->body, body);
    }
    EXPECT_TRUE(client.closed_by_server());
  }
}
