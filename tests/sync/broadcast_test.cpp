#include "sync/broadcast.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <random>
#include <string>

#include "sync_test_support.hpp"

namespace vireon::sync::test {
namespace {

using namespace asio::experimental::awaitable_operators;

// Written form of a receive result, for comparing whole sequences.
std::string show(const RecvResult<int>& r) {
  if (r.has_value()) return std::to_string(r.value());
  if (r.is_lagged()) return "lagged:" + std::to_string(r.skipped());
  return "closed";
}

// Receives until Closed and returns the written results.
asio::awaitable<std::vector<std::string>> drain(BroadcastReceiver<int> rx) {
  std::vector<std::string> out;
  while (true) {
    auto r = co_await rx.async_recv();
    out.push_back(show(r));
    if (r.is_closed()) break;
  }
  co_return out;
}

std::vector<std::string> numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

struct LagCase {
  const char* name;
  std::size_t capacity;
  int sent;              // values 1..sent, all before the receiver reads
  std::uint64_t lagged;  // 0: no Lagged result
  int first_kept;
};

class BroadcastLag : public ::testing::TestWithParam<LagCase> {};

TEST_P(BroadcastLag, FallingBehindSkipsTheOldest) {
  const auto& c = GetParam();
  ThreadedContext ctx(2);
  std::optional<BroadcastReceiver<int>> rx;
  {
    BroadcastSender<int> tx(c.capacity);
    rx.emplace(tx.subscribe());
    for (int i = 1; i <= c.sent; ++i) EXPECT_EQ(tx.send(i), 1u);
  }  // the last sender is gone: the receiver ends with Closed after what is kept
  auto got = run_and_wait(ctx.executor(), drain(std::move(*rx)));
  ASSERT_TRUE(got);
  std::vector<std::string> expected;
  if (c.lagged) expected.push_back("lagged:" + std::to_string(c.lagged));
  auto kept = numbers(c.first_kept, c.sent);
  expected.insert(expected.end(), kept.begin(), kept.end());
  expected.push_back("closed");
  EXPECT_EQ(*got, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BroadcastLag,
                         ::testing::Values(LagCase{"nothing_sent", 4, 0, 0, 1}, LagCase{"below_capacity", 4, 3, 0, 1},
                                           LagCase{"exactly_capacity", 4, 4, 0, 1}, LagCase{"one_over", 4, 5, 1, 2},
                                           LagCase{"far_over", 4, 10, 6, 7}, LagCase{"single_slot", 1, 3, 2, 3},
                                           LagCase{"program_ring_300_of_256", 256, 300, 44, 45}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(Broadcast, ValueWithoutReceiverIsLostAndLaterSubscribersStartAtTheEnd) {
  ThreadedContext ctx(2);
  BroadcastSender<int> tx(8);
  EXPECT_EQ(tx.send(1), 0u);
  auto [first_tx, first_rx] = Broadcast<int>::make(8);
  (void)first_rx;
  auto a = tx.subscribe();
  EXPECT_EQ(tx.send(2), 1u);
  auto b = tx.subscribe();
  EXPECT_EQ(tx.receiver_count(), 2u);
  EXPECT_EQ(tx.send(3), 2u);
  { auto drop = std::move(tx); }
  auto got_a = run_and_wait(ctx.executor(), drain(std::move(a)));
  auto got_b = run_and_wait(ctx.executor(), drain(std::move(b)));
  ASSERT_TRUE(got_a && got_b);
  EXPECT_EQ(*got_a, (std::vector<std::string>{"2", "3", "closed"}));
  EXPECT_EQ(*got_b, (std::vector<std::string>{"3", "closed"}));
}

TEST(Broadcast, ChannelClosesOnlyWithTheLastSenderCopy) {
  ThreadedContext ctx(2);
  std::optional<BroadcastSender<int>> tx(std::in_place, 4);
  auto rx = tx->subscribe();
  auto copy = std::make_optional(*tx);
  tx.reset();
  EXPECT_EQ(copy->send(5), 1u);
  auto first = run_and_wait(ctx.executor(), [](BroadcastReceiver<int>& r) -> asio::awaitable<std::string> {
    co_return show(co_await r.async_recv());
  }(rx));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "5");
  copy.reset();
  auto rest = run_and_wait(ctx.executor(), drain(std::move(rx)));
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, std::vector<std::string>{"closed"});
}

// A value lives until every receiver that was there when it was sent has read it (or the ring
// wraps over it); a receiver that goes away gives up its share.
TEST(Broadcast, ValuesAreReleasedOnceEveryReceiverIsDone) {
  ThreadedContext ctx(2);
  BroadcastSender<std::shared_ptr<int>> tx(4);
  auto reader = tx.subscribe();
  std::optional<BroadcastReceiver<std::shared_ptr<int>>> quitter(tx.subscribe());
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  tx.send(std::move(value));

  auto got = run_and_wait(ctx.executor(), [](BroadcastReceiver<std::shared_ptr<int>>& r) -> asio::awaitable<int> {
    auto res = co_await r.async_recv();
    co_return *res.value();
  }(reader));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 1);
  EXPECT_FALSE(watch.expired());  // the second receiver has not read it yet
  quitter.reset();
  EXPECT_TRUE(watch.expired());

  auto overwritten = std::make_shared<int>(2);
  std::weak_ptr<int> watch2 = overwritten;
  tx.send(std::move(overwritten));
  for (int i = 0; i < 4; ++i) tx.send(std::make_shared<int>(3));
  EXPECT_TRUE(watch2.expired());  // the ring wrapped over it
}

TEST(Broadcast, SecondConcurrentReceiveIsRefused) {
  ThreadedContext ctx(2);
  BroadcastSender<int> tx(4);
  auto rx = tx.subscribe();
  std::promise<std::string> first, second;
  rx.async_recv(asio::bind_executor(
      ctx.io(), [&](error_code ec, RecvResult<int> r) { first.set_value(ec ? ec.message() : show(r)); }));
  rx.async_recv(asio::bind_executor(ctx.io(), [&](error_code ec, RecvResult<int>) {
    second.set_value(ec == asio::error::already_started ? "already_started" : ec.message());
  }));
  auto s = second.get_future();
  ASSERT_EQ(s.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(s.get(), "already_started");
  tx.send(8);
  auto f = first.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), "8");
}

// A receive cancelled through its slot takes nothing: the value goes to the next receive.
TEST(Broadcast, CancelledReceiveKeepsTheValue) {
  ThreadedContext ctx(1);
  BroadcastSender<int> tx(4);
  auto rx = tx.subscribe();
  asio::cancellation_signal signal;
  std::promise<error_code> first;
  asio::post(ctx.io(), [&] {
    rx.async_recv(asio::bind_cancellation_slot(
        signal.slot(), asio::bind_executor(ctx.io(), [&](error_code ec, RecvResult<int>) { first.set_value(ec); })));
    // Both in the same handler: the value arrives, then the cancellation, before delivery runs.
    tx.send(42);
    signal.emit(asio::cancellation_type::terminal);
  });
  auto f = first.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), asio::error::operation_aborted);
  auto next = run_and_wait(ctx.executor(), [](BroadcastReceiver<int>& r) -> asio::awaitable<std::string> {
    co_return show(co_await r.async_recv());
  }(rx));
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "42");
}

// The event-stream pattern: every receive raced against a short timer, on strands of a
// multi-threaded context, while a sender publishes from another thread. Nothing may be lost.
struct RaceCase {
  const char* name;
  std::size_t capacity;
  int values;
  bool slow_receivers;  // receivers pause, so they fall behind a small ring
};

struct RaceOutcome {
  std::vector<int> values;
  std::uint64_t skipped = 0;
  int timer_wins = 0;
};

asio::awaitable<RaceOutcome> race_receive(BroadcastReceiver<int> rx, unsigned seed, bool slow,
                                          std::atomic<int>& progress) {
  std::mt19937 rng(seed);
  auto ex = co_await asio::this_coro::executor;
  RaceOutcome out;
  auto& values = out.values;
  auto& skipped = out.skipped;
  while (true) {
    asio::steady_timer timer(ex, std::chrono::microseconds(rng() % 200));
    auto r = co_await (rx.async_recv() || timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) {
      ++out.timer_wins;
      continue;
    }
    auto& res = std::get<0>(r);
    if (res.is_closed()) break;
    if (res.is_lagged()) skipped += res.skipped();
    else values.push_back(res.value());
    if (!values.empty()) progress = values.back();
    if (slow && rng() % 8 == 0) co_await sleep_for(std::chrono::microseconds(300));
  }
  co_return out;
}

class BroadcastRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(BroadcastRace, ReceiversRacingTimersLoseNothing) {
  const auto& c = GetParam();
  ThreadedContext ctx(8);
  constexpr int kReceivers = 6;
  std::vector<std::future<RaceOutcome>> results;
  std::vector<std::atomic<int>> progress(kReceivers);
  {
    BroadcastSender<int> tx(c.capacity);
    for (int i = 0; i < kReceivers; ++i)
      results.push_back(asio::co_spawn(asio::make_strand(ctx.io()),
                                       race_receive(tx.subscribe(), static_cast<unsigned>(i + 7), c.slow_receivers,
                                                    progress[static_cast<std::size_t>(i)]),
                                       asio::use_future));
    std::thread sender([&tx, &progress, n = c.values] {
      std::mt19937 rng(3);
      for (int v = 1; v <= n; ++v) {
        tx.send(v);
        // Pauses around the receivers' timer lengths, so values keep arriving as timers fire.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        if (v % 100 == 0) {
          // Now and then let every receiver catch up and sit idle, so timers certainly win.
          auto limit = std::chrono::steady_clock::now() + 10s;
          for (auto& p : progress)
            while (p.load() < v && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(100us);
          std::this_thread::sleep_for(2ms);
        }
      }
    });
    sender.join();
  }
  for (auto& f : results) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto [values, skipped, timer_wins] = f.get();
    EXPECT_GT(timer_wins, 0);  // the race was actually run
    EXPECT_EQ(values.size() + skipped, static_cast<std::size_t>(c.values));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());  // no duplicates
    if (!c.slow_receivers) {
      EXPECT_EQ(skipped, 0u);
    }
    if (!values.empty()) {
      EXPECT_EQ(values.back(), c.values);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BroadcastRace,
                         ::testing::Values(RaceCase{"ring_holds_everything", 2000, 2000, false},
                                           RaceCase{"small_ring_slow_receivers", 16, 2000, true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A coroutine parked on a receive while owning the sender is freed with its context.
TEST(Broadcast, ParkedReceiverIsFreedWithItsContext) {
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  {
    asio::io_context io;
    BroadcastSender<int> tx(4);
    asio::co_spawn(
        io,
        [](BroadcastSender<int> s, BroadcastReceiver<int> r, std::shared_ptr<int>) -> asio::awaitable<void> {
          (void)co_await r.async_recv();
          (void)s;
        }(tx, tx.subscribe(), std::move(sentinel)),
        asio::detached);
    io.run_for(100ms);
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vireon::sync::test
