// Server-Sent-Event answers on the wire: events, keep-alive timing, end and disconnection.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>

#include "http/sse.hpp"
#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Events the test publishes; waiting for one polls, so cancelling the wait loses nothing.
struct Feed {
  std::mutex mutex;
  std::deque<std::string> events;
  bool closed = false;
  void publish(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
  }
};

// Counts the event sources alive.
struct Alive {
  explicit Alive(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) { ++*count_; }
  ~Alive() { --*count_; }
  std::shared_ptr<std::atomic<int>> count_;
};

http::Router sse_router(std::shared_ptr<Feed> feed, std::chrono::milliseconds keep_alive,
                        std::shared_ptr<std::atomic<int>> alive) {
  http::Router r;
  r.get("/events", [feed, keep_alive, alive](http::RequestContext&) -> asio::awaitable<http::Response> {
    auto next = [feed, held = std::make_shared<Alive>(alive)]() -> asio::awaitable<std::optional<std::string>> {
      for (;;) {
        {
          std::lock_guard lock(feed->mutex);
          if (!feed->events.empty()) {
            auto e = std::move(feed->events.front());
            feed->events.pop_front();
            co_return e;
          }
          if (feed->closed) co_return std::nullopt;
        }
        asio::steady_timer t(co_await asio::this_coro::executor, 5ms);
        auto [ec] = co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return std::nullopt;
      }
    };
    co_return http::sse_response(std::make_unique<http::SseBody>(std::move(next), keep_alive));
  });
  return r;
}

}  // namespace

TEST(Sse, EventsAndKeepAlivesOnTheWire) {
  auto feed = std::make_shared<Feed>();
  auto alive = std::make_shared<std::atomic<int>>(0);
  TestServer server(sse_router(feed, 300ms, alive));
  RawClient client(server.port());
  client.send(make_request("GET", "/events", server.port()));
  auto head = client.read_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-type"), "text/event-stream");
  EXPECT_EQ(head->header("cache-control"), "no-cache");
  EXPECT_EQ(head->header("transfer-encoding"), "chunked");

  // Nothing published: the first bytes are a keep-alive, one interval later.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.read_chunk(), ":\n\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  // An event goes out as it is published, and the keep-alive interval starts again after it.
  std::this_thread::sleep_for(150ms);
  feed->publish(R"({"type":"x","n":1})");
  EXPECT_EQ(client.read_chunk(), "data: {\"type\":\"x\",\"n\":1}\n\n");
  auto after_event = std::chrono::steady_clock::now();
  EXPECT_EQ(client.read_chunk(), ":\n\n");
  EXPECT_GE(std::chrono::steady_clock::now() - after_event, 250ms);

  // Events published together arrive in order, none lost to the keep-alive race.
  for (int i = 0; i < 20; ++i) feed->publish("e" + std::to_string(i));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(client.read_chunk(), "data: e" + std::to_string(i) + "\n\n");

  // The client goes away: the body and its event source are released.
  EXPECT_EQ(alive->load(), 1);
  client.close();
  EXPECT_TRUE(wait_until([&] { return alive->load() == 0; }, 2000ms));
}

TEST(Sse, TheStreamEndsWhenTheSourceEnds) {
  auto feed = std::make_shared<Feed>();
  TestServer server(sse_router(feed, 10s, std::make_shared<std::atomic<int>>(0)));
  RawClient client(server.port());
  client.send(make_request("GET", "/events", server.port()));
  ASSERT_TRUE(client.read_head());
  feed->publish("last");
  feed->close();
  EXPECT_EQ(client.read_chunk(), "data: last\n\n");
  EXPECT_EQ(client.read_chunk(), "");  // the last chunk
}

TEST(Sse, TheKeepAliveInterruptsASourceBetweenItsWaits) {
  // A source whose every wait is an uncancellable post: the keep-alive's cancellation always comes
  // between two waits, and must still end the wait.
  http::Router r;
  r.get("/events", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    auto next = []() -> asio::awaitable<std::optional<std::string>> {
      for (;;) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    };
    co_return http::sse_response(std::make_unique<http::SseBody>(std::move(next), 100ms));
  });
  TestServer server(std::move(r));
  RawClient client(server.port());
  client.send(make_request("GET", "/events", server.port()));
  ASSERT_TRUE(client.read_head());
  EXPECT_EQ(client.read_chunk(), ":\n\n");
  EXPECT_EQ(client.read_chunk(), ":\n\n");
}
