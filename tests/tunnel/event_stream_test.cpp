/*
 * Tests the server-sent-events body built from a tunnel event subscription. Each pull yields one
 * data line per event, a comment-only keep-alive after an idle interval, or the end once the
 * sender is gone. The fixture's one-thread runtime runs each next() coroutine to completion, and
 * pull measures how long it took, so keep-alive timing can be checked.
 */
#include "tunnel/event_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>

#include "tests/tunnel/support/runtime.hpp"
#include "tunnel/forwarder_state.hpp"

namespace vireon::tunnel {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// n is both the id suffix and the timestamp, so data_line(n) is the exact text that event
// serialises to.
TunnelEvent request_event(int n) { return TunnelRequestEvent{"id" + std::to_string(n), n, "GET", "/", {}, ""}; }
std::string data_line(int n) {
  return "data: {\"type\":\"tunnel_request\",\"id\":\"id" + std::to_string(n) + "\",\"ts\":" + std::to_string(n) +
         ",\"method\":\"GET\",\"path\":\"/\",\"headers\":[],\"body_preview\":\"\"}\n\n";
}

class EventStreamTest : public ::testing::Test {
 protected:
  testing::Runtime runtime{1};
  // Holds 256 events: a subscriber further behind loses the oldest ones.
  EventSender events{256};

  // The next piece of the body and how long it took.
  std::pair<std::string, std::chrono::milliseconds> pull(BodySource& body) {
    const auto start = std::chrono::steady_clock::now();
    auto chunk = runtime.run([&]() -> asio::awaitable<BodyChunk> { co_return co_await body.next(); }(), 10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A failed chunk becomes text starting with `error: `, and an empty chunk, the end of the
    // body, becomes <end>.
    if (!chunk) return {"error: " + chunk.error(), took};
    return {chunk->value_or("<end>"), took};
  }
};

TEST_F(EventStreamTest, OnlyEventsAfterTheSubscriptionAreSent) {
  // Sent before subscribing, so it is never delivered, and the first piece is event 2.
  events.send(request_event(1));
  auto body = tunnel_events_stream(events.subscribe(), 5s);
  events.send(request_event(2));
  EXPECT_EQ(pull(*body).first, data_line(2));
}

TEST_F(EventStreamTest, KeepAliveComesAnIntervalAfterTheLastThingSent) {
  auto body = tunnel_events_stream(events.subscribe(), 300ms);
  // With nothing sent, the first piece is the keep-alive comment, about 300 ms after subscribing.
  auto [first, first_took] = pull(*body);
  EXPECT_EQ(first, ":\n\n");
  EXPECT_GE(first_took, 280ms);
  // An event resets the wait: published 150 ms into the next interval.
  auto publisher = std::thread([this] {
    std::this_thread::sleep_for(150ms);
    events.send(request_event(3));
  });
  auto [event, event_took] = pull(*body);
  publisher.join();
  EXPECT_EQ(event, data_line(3));
  EXPECT_LT(event_took, 280ms);
  auto [after, after_took] = pull(*body);
  EXPECT_EQ(after, ":\n\n");
  EXPECT_GE(after_took, 280ms);
}

TEST_F(EventStreamTest, TwoSubscribersEachGetEveryEventInOrder) {
  auto a = tunnel_events_stream(events.subscribe(), 5s);
  auto b = tunnel_events_stream(events.subscribe(), 5s);
  for (int i = 0; i < 3; ++i) events.send(request_event(i));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pull(*a).first, data_line(i));
    EXPECT_EQ(pull(*b).first, data_line(i));
  }
}

TEST_F(EventStreamTest, ASubscriberThatFellBehindSkipsTheDroppedEventsSilently) {
  auto body = tunnel_events_stream(events.subscribe(), 5s);
  for (int i = 0; i < 300; ++i) events.send(request_event(i));
  // Of 300 events sent into 256 slots, the first 44 are dropped. Reading resumes at event 44 with
  // no marker for the gap.
  for (int i = 44; i < 300; ++i) ASSERT_EQ(pull(*body).first, data_line(i)) << i;
}

TEST_F(EventStreamTest, TheBodyEndsWhenTheChannelCloses) {
  std::unique_ptr<BodySource> body;
  {
    EventSender only{256};
    body = tunnel_events_stream(only.subscribe(), 5s);
    only.send(request_event(7));
  }
  // Leaving the scope destroyed the sender. The queued event is still delivered, and then the body
  // ends.
  EXPECT_EQ(pull(*body).first, data_line(7));
  EXPECT_EQ(pull(*body).first, "<end>");
}

}  // namespace
}  // namespace vireon::tunnel
