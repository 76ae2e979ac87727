/*
 * Exercises logging_body, which wraps an upstream BodySource as a TappedBody. Its body member
 * passes chunks through while logging each one. Its report channel yields a StreamEndReport with
 * byte count, end reason and preview once the stream ends, fails or is released early.
 * ScriptedBody plays a queue of steps and sets a shared flag in its destructor, so tests can see
 * when the wrapper lets go of upstream. Each test builds a tap through the fixture, drains it with
 * pull on the fixture's io_context via run, then receives the report and checks the captured log
 * lines.
 */
#include "forwarding/logging_body.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <deque>

#include "tests/support/log_capture.hpp"

namespace asio = boost::asio;
using namespace vireon;
using namespace vireon::forwarding;
using vireon::testing::field_of;
using vireon::testing::LogCapture;

namespace {

// An upstream body that plays a script: data chunks, a failure, or a pull that never completes
// unless cancelled. Records its own release.
class ScriptedBody final : public BodySource {
 public:
  // Data yields text as a chunk and Fail uses text as the error message. Hang ignores text.
  struct Step {
    enum Kind { Data, Fail, Hang } kind;
    std::string text;
  };
  ScriptedBody(std::deque<Step> steps, std::shared_ptr<bool> released)
      : steps_(std::move(steps)), released_(std::move(released)) {}
  ~ScriptedBody() override { *released_ = true; }

  // An empty queue means end of stream (an empty optional), so a script of N data steps ends on
  // the pull after the Nth. Each step is consumed once, in order.
  asio::awaitable<BodyChunk> next() override {
    if (steps_.empty()) co_return std::optional<std::string>{};
    auto step = std::move(steps_.front());
    steps_.pop_front();
    if (step.kind == Step::Fail) co_return unexpected(step.text);
    if (step.kind == Step::Hang) {
      // The hour-long timer never fires within a test, so this pull completes only when its wait
      // is cancelled, as the race in CancelledPullIsADropNotAnUpstreamError does.
      asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
      // as_tuple turns the cancellation into an error code instead of an exception, so it comes
      // back as an ordinary failed chunk.
      auto [ec] = co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
      co_return unexpected(std::string("pull cancelled: ") + ec.message());
    }
    co_return std::optional<std::string>(std::move(step.text));
  }

 private:
  std::deque<Step> steps_;
  std::shared_ptr<bool> released_;
};

using Step = ScriptedBody::Step;
Step data(std::string text) { return {Step::Data, std::move(text)}; }
Step fail(std::string text) { return {Step::Fail, std::move(text)}; }
Step hang() { return {Step::Hang, {}}; }

// Runs one coroutine to completion on ctx and returns its result; fut.get rethrows anything the
// coroutine threw.
template <class T>
T run(asio::io_context& ctx, asio::awaitable<T> op) {
  auto fut = asio::co_spawn(ctx, std::move(op), asio::use_future);
  // A context whose run has returned stays stopped until restarted, and each test calls run
  // several times on the same ctx_.
  ctx.restart();
  ctx.run();
  return fut.get();
}

// When pull returns, at most one of error and ended is set. Both false means the max_chunks cap
// stopped the loop.
struct Pulled {
  std::vector<std::string> chunks;
  std::optional<std::string> error;  // set when a pull failed
  bool ended = false;
};

// Pulls up to max_chunks data chunks (all when 0).
asio::awaitable<Pulled> pull(BodySource& body, std::size_t max_chunks = 0) {
  Pulled out;
  while (max_chunks == 0 || out.chunks.size() < max_chunks) {
    auto chunk = co_await body.next();
    // The outer expected carries a failure, and the inner optional is empty at end of stream.
    if (!chunk) {
      out.error = chunk.error();
      break;
    }
    if (!chunk->has_value()) {
      out.ended = true;
      break;
    }
    out.chunks.push_back(std::move(**chunk));
  }
  co_return out;
}

// Every tap uses the id "req-1" and shares released_, which outlives the ScriptedBody it watches.
class LoggingBodyTest : public ::testing::Test {
 protected:
  TappedBody tap(std::deque<Step> steps) {
    return logging_body("req-1", std::make_unique<ScriptedBody>(std::move(steps), released_));
  }
  std::optional<StreamEndReport> report(TappedBody& tapped) { return run(ctx_, tapped.report.async_receive()); }

  // Captured at debug level so the per-chunk DEBUG lines are visible to matching.
  LogCapture logs_{"debug"};
  asio::io_context ctx_;
  std::shared_ptr<bool> released_ = std::make_shared<bool>(false);
};

}  // namespace

TEST_F(LoggingBodyTest, PassesChunksThroughAndReportsTheEnd) {
  const std::string first(3000, 'a'), second(3000, 'b');
  auto tapped = tap({data(first), data(second)});
  auto pulled = run(ctx_, pull(*tapped.body));
  EXPECT_TRUE(pulled.ended);
  EXPECT_EQ(pulled.chunks, (std::vector<std::string>{first, second}));

  auto r = report(tapped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes, 6000u);
  EXPECT_EQ(r->end_reason, StreamEndReason::StreamEnded);
  // 3000 'a' plus the first 1096 'b' make 4096 bytes, the preview cap tested in preview_test.
  EXPECT_EQ(r->body_preview, first + std::string(1096, 'b'));

  auto chunk_lines = logs_.matching({"DEBUG", "mcp_vireon::forwarding: body: stream chunk"});
  ASSERT_EQ(chunk_lines.size(), 2u);
  EXPECT_EQ(field_of(chunk_lines[0], "id"), "req-1");
  EXPECT_EQ(field_of(chunk_lines[0], "chunk_bytes"), "3000");
  EXPECT_EQ(field_of(chunk_lines[1], "total_so_far"), "6000");
  auto end_lines = logs_.matching({" INFO ", "mcp_vireon::forwarding: body: stream end-of-stream"});
  ASSERT_EQ(end_lines.size(), 1u);
  EXPECT_EQ(field_of(end_lines[0], "total_bytes"), "6000");

  // The end was already reported, so releasing now must not add a Dropped report or a dropped log
  // line.
  tapped.body.reset();  // release after the end: no second report, no dropped event
  EXPECT_TRUE(*released_);
  EXPECT_TRUE(logs_.matching({"dropped before completion"}).empty());
}

TEST_F(LoggingBodyTest, UpstreamFailureCutsTheBodyOff) {
  // The trailing data step must never be reached, since the failure is kept.
  auto tapped = tap({data(std::string(500, 'x')), fail("connection reset by peer"), data("never")});
  auto pulled = run(ctx_, pull(*tapped.body));
  EXPECT_FALSE(pulled.ended);
  EXPECT_EQ(pulled.chunks.size(), 1u);
  EXPECT_EQ(pulled.error, "connection reset by peer");
  // a consumer that pulls again gets the failure again, not the rest of the stream
  auto again = run(ctx_, pull(*tapped.body));
  EXPECT_TRUE(again.chunks.empty());
  EXPECT_TRUE(again.error);

  auto r = report(tapped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->end_reason, StreamEndReason::StreamErrored);
  EXPECT_EQ(r->bytes, 500u);
  auto errored = logs_.matching({" WARN ", "body: stream errored"});
  ASSERT_EQ(errored.size(), 1u);
  EXPECT_EQ(field_of(errored[0], "error"), "connection reset by peer");
  tapped.body.reset();
  EXPECT_TRUE(logs_.matching({"dropped before completion"}).empty());
  EXPECT_TRUE(logs_.matching({"end-of-stream"}).empty());
}

TEST_F(LoggingBodyTest, ReleaseMidStreamReportsDroppedAndReleasesUpstream) {
  auto tapped = tap({data(std::string(100, 'z')), data("more"), data("and more")});
  // Stops after one chunk with neither ended nor error set, leaving the stream open.
  auto pulled = run(ctx_, pull(*tapped.body, 1));
  EXPECT_EQ(pulled.chunks.size(), 1u);
  EXPECT_FALSE(*released_);
  // Releasing before the end destroys upstream at once and reports Dropped with the 100 bytes seen
  // so far.
  tapped.body.reset();  // the browser went away
  EXPECT_TRUE(*released_);

  auto r = report(tapped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->end_reason, StreamEndReason::Dropped);
  EXPECT_EQ(r->bytes, 100u);
  EXPECT_EQ(r->body_preview, std::string(100, 'z'));
  auto dropped = logs_.matching({" WARN ", "mcp_vireon::forwarding: body: stream dropped before completion"});
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(field_of(dropped[0], "bytes_so_far"), "100");
  EXPECT_EQ(field_of(dropped[0], "id"), "req-1");
  EXPECT_TRUE(logs_.matching({"end-of-stream"}).empty());
}

TEST_F(LoggingBodyTest, CancelledPullIsADropNotAnUpstreamError) {
  using namespace asio::experimental::awaitable_operators;
  // The first chunk is 10 bytes, which is the byte count expected in the report.
  auto tapped = tap({data("event: a\n\n"), hang()});
  auto body = tapped.body.get();
  auto raced = [](BodySource& b) -> asio::awaitable<bool> {
    co_await b.next();  // the first chunk
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
    // The 20 ms timer wins (index 1), so the pending next is cancelled. The error that Hang then
    // returns must count as a drop, not an upstream failure.
    auto winner = co_await (b.next() || t.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  };
  EXPECT_TRUE(run(ctx_, raced(*body)));
  tapped.body.reset();
  auto r = report(tapped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->end_reason, StreamEndReason::Dropped);
  EXPECT_EQ(r->bytes, 10u);
  EXPECT_TRUE(logs_.matching({"body: stream errored"}).empty());
  EXPECT_EQ(logs_.matching({"dropped before completion"}).size(), 1u);
}

TEST_F(LoggingBodyTest, PreviewOfNonUtf8StreamUsesTotalLength) {
  // The first chunk is 4 bytes and holds an invalid byte, so the preview names the total of 4 +
  // 5000 = 5004.
  auto tapped = tap({data("ok \xff"), data(std::string(5000, 'y'))});
  run(ctx_, pull(*tapped.body));
  auto r = report(tapped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body_preview, "<5004 non-utf8 bytes>");
}

TEST_F(LoggingBodyTest, EmptyStreamReportsEmptyPreview) {
  auto tapped = tap({});
  auto pulled = run(ctx_, pull(*tapped.body));
  EXPECT_TRUE(pulled.ended);
  auto r = report(tapped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes, 0u);
  EXPECT_EQ(r->body_preview, "");
  EXPECT_EQ(field_of(logs_.matching({"end-of-stream"}).at(0), "total_bytes"), "0");
}

TEST_F(LoggingBodyTest, GoneReceiverLosesTheReportSilently) {
  auto tapped = tap({data("a"), data("b")});
  { auto gone = std::move(tapped.report); }
  auto pulled = run(ctx_, pull(*tapped.body));
  EXPECT_TRUE(pulled.ended);
  EXPECT_EQ(pulled.chunks.size(), 2u);
}

TEST_F(LoggingBodyTest, ReceiverWaitingOnAnotherThreadGetsTheReport) {
  auto tapped = tap({data("abc")});
  asio::io_context other;
  // The report is awaited on a second io_context run by its own thread, so the report is sent from
  // the thread running ctx_ and received on this one.
  auto fut = asio::co_spawn(other, tapped.report.async_receive(), asio::use_future);
  std::thread waiter([&] { other.run(); });
  run(ctx_, pull(*tapped.body));
  auto r = fut.get();
  waiter.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body_preview, "abc");
}

TEST(StreamEndReason, Names) {
  EXPECT_EQ(stream_end_reason_name(StreamEndReason::StreamEnded), "StreamEnded");
  EXPECT_EQ(stream_end_reason_name(StreamEndReason::StreamErrored), "StreamErrored");
  EXPECT_EQ(stream_end_reason_name(StreamEndReason::Dropped), "Dropped");
}
