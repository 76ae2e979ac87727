/*
 * Tests CancellationToken. In the first test, 100 coroutines on eight threads suspend in
 * async_wait until a copy of the token is cancelled. A wait on a token that is already cancelled
 * finishes at once. Waits raced against timers on a strand can lose and be aborted, and a later
 * cancel still reaches the next wait. Cancelling a copy is seen through the original, so copies
 * share one cancelled state.
 */
#include "sync/cancellation_token.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>

#include "sync_test_support.hpp"

namespace vireon::sync::test {
namespace {

TEST(CancellationToken, CancelWakesEveryWaiterOnEveryThread) {
  ThreadedContext ctx(8);
  CancellationToken token;
  std::atomic<int> waiting{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 100; ++i)
    done.push_back(asio::co_spawn(
        ctx.executor(),
        [](CancellationToken t, std::atomic<int>& w) -> asio::awaitable<void> {
          // The counter rises just before the co_await, so reaching 100 does not by itself prove
          // that every coroutine has suspended.
          ++w;
          co_await t.async_wait();
        }(token, waiting),
        asio::use_future));
  while (waiting.load() < 100) std::this_thread::sleep_for(1ms);
  // This pause gives the last coroutines time to suspend inside async_wait before the test checks
  // that none has finished.
  std::this_thread::sleep_for(20ms);
  for (auto& f : done) EXPECT_EQ(f.wait_for(0s), std::future_status::timeout);
  // The cancel goes through a copy, and the checks that follow read the original token.
  auto copy = token;
  EXPECT_FALSE(copy.is_cancelled());
  copy.cancel();
  copy.cancel();  // setting it again does nothing
  EXPECT_TRUE(token.is_cancelled());
  for (auto& f : done) {
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    f.get();
  }
}

TEST(CancellationToken, WaitOnSetTokenCompletesAtOnce) {
  ThreadedContext ctx(2);
  CancellationToken token;
  token.cancel();
  EXPECT_TRUE(run_and_wait(
      ctx.executor(), [](CancellationToken t) -> asio::awaitable<void> { co_await t.async_wait(); }(token), 5s));
}

// Waits that lose races are aborted and leave no trace; a later cancel still reaches the next wait.
TEST(CancellationToken, WaitCanBeRacedAndAborted) {
  using namespace asio::experimental::awaitable_operators;
  ThreadedContext ctx(4);
  CancellationToken token;
  std::atomic<int> raced{0};
  auto done = asio::co_spawn(
      asio::make_strand(ctx.io()),
      [](CancellationToken t, std::atomic<int>& n) -> asio::awaitable<std::string> {
        for (int i = 0; i < 50; ++i) {
          asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
          auto r = co_await (t.async_wait() || timer.async_wait(asio::use_awaitable));
          // Index 1 means the timer won; index 0 would mean the wait finished while nothing had
          // been cancelled.
          if (r.index() != 1) co_return "woke without cancel";
          ++n;
        }
        co_await t.async_wait();
        co_return "cancelled";
      }(token, raced),
      asio::use_future);
  while (raced.load() < 50) std::this_thread::sleep_for(1ms);
  // After 50 lost races the coroutine sits in the final wait, which must not finish before the
  // cancel.
  EXPECT_EQ(done.wait_for(20ms), std::future_status::timeout);
  token.cancel();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(done.get(), "cancelled");
}

}  // namespace
}  // namespace vireon::sync::test
