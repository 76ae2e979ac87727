// Graceful drain: idle connections close, exchanges in progress complete, new ones are refused.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_bodies.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

struct Fixture {
  // Each handler that begins increments this counter. It is shared through a shared_ptr so that
  // the lambdas copied into the returned Router and the test both see the same count.
  std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
  http::Router router() {
    http::Router r;
    auto s = started;
    r.get("/slow", [s](http::RequestContext&) -> asio::awaitable<http::Response> {
      ++*s;
      // The 400ms sleep keeps the exchange in progress long enough for shutdown, the idle-close
      // checks and the refusal check to run while it is still pending.
      co_await async_sleep(400ms);
      co_return http::Response::text(200, "slow done");
    });
    r.get("/stream", [s](http::RequestContext&) -> asio::awaitable<http::Response> {
      ++*s;
      // The 150ms given to ListSource spaces the three chunks apart, so a shutdown after the first
      // chunk lands in the middle of the stream.
      co_return http::Response::streamed(
          200, {}, std::make_unique<ListSource>(std::vector<std::string>{"chunk", "chunk", "chunk"}, 150ms));
    });
    r.get("/hello",
          [](http::RequestContext&) -> asio::awaitable<http::Response> { co_return http::Response::text(200, "hi"); });
    return r;
  }
};

bool refuses_connections(std::uint16_t port) {
  // A fresh RawClient is tried repeatedly, for up to 2000ms, until one fails to connect.
  return wait_until([&] { return !RawClient(port).connected(); }, 2000ms);
}

}  // namespace

// Shutdown is called while three connections are open: one has finished an exchange, one has sent
// only part of a head, and one is inside a handler. The test checks that the first two are closed
// at once and that new connections are refused. The third must still get its full answer, with
// Connection: close, before the server finishes.
TEST(Drain, InProgressCompletesIdleClosesNewRefused) {
  Fixture f;
  TestServer server(f.router());
  RawClient idle(server.port());
  ASSERT_EQ(idle.exchange("GET", "/hello")->body, "hi");
  RawClient half(server.port());
  half.send("GET /hello HTTP/1.1\r\nHo");  // a head still arriving counts as idle
  RawClient slow(server.port());
  slow.send(make_request("GET", "/slow", server.port()));
  // Shutdown must come after the slow handler has started. Before that, its request could still be
  // an unread head and would be closed as idle.
  ASSERT_TRUE(wait_until([&] { return f.started->load() == 1; }));

  server.shutdown();
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(half.closed_by_server());
  EXPECT_TRUE(refuses_connections(server.port()));
  // The handler sleeps 400ms, so after only 50ms the server must not have finished.
  EXPECT_FALSE(server.finished_within(50ms));  // the slow exchange still runs

  auto res = slow.read_response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "slow done");
  EXPECT_EQ(res->header("connection"), "close");
  EXPECT_TRUE(slow.closed_by_server());
  ASSERT_TRUE(server.finished_within(2000ms));
  // A finished drain must leave no result value, so result() is expected to be nullopt.
  EXPECT_EQ(server.result(), std::nullopt);
}

TEST(Drain, AStreamInProgressRunsToItsEnd) {
  Fixture f;
  TestServer server(f.router());
  RawClient client(server.port());
  client.send(make_request("GET", "/stream", server.port()));
  ASSERT_TRUE(client.read_head());
  EXPECT_EQ(client.read_chunk(), "chunk");
  server.shutdown();
  EXPECT_EQ(client.read_chunk(), "chunk");
  EXPECT_EQ(client.read_chunk(), "chunk");
  // The empty string is the terminating chunk that ends the stream.
  EXPECT_EQ(client.read_chunk(), "");
  EXPECT_TRUE(client.closed_by_server());
  EXPECT_TRUE(server.finished_within(2000ms));
}

TEST(Drain, WithNoConnectionsServeReturnsAtOnce) {
  Fixture f;
  TestServer server(f.router());
  // No connection is open, so there is nothing to wait for.
  server.shutdown();
  EXPECT_TRUE(server.finished_within(1000ms));
  EXPECT_TRUE(refuses_connections(server.port()));
}
