/*
 * Tests UnboundedQueue. A parameter table acts on a queue whose single sender is held in an
 * optional; drain then collects everything received up to the end, and the send outcomes plus the
 * drained items are compared as one list. Further tests check three things: dropping the receiver
 * destroys queued values and refuses later sends; four sender threads feeding one strand receiver
 * that races timers lose nothing and keep each sender's order; and a second receive while one is
 * pending fails with already_started.
 */
#include "sync/unbounded_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <map>
#include <random>
#include <string>

#include "sync_test_support.hpp"

namespace vireon::sync::test {
namespace {

using Queue = UnboundedQueue<std::string>;

// async_recv yields nullopt once the queue has ended, which stops the loop, and "end" records that
// in the result.
asio::awaitable<std::vector<std::string>> drain(Queue::Receiver& rx) {
  std::vector<std::string> out;
  while (auto v = co_await rx.async_recv()) out.push_back(*v);
  out.push_back("end");
  co_return out;
}

struct QueueCase {
  const char* name;
  // Acts on the queue (the sender passed in is the only one) before it is drained.
  std::function<std::vector<std::string>(std::optional<Queue::Sender>&, Queue::Receiver&)> act;
  std::vector<std::string> drained;
};

class QueueTable : public ::testing::TestWithParam<QueueCase> {};

TEST_P(QueueTable, Outcomes) {
  ThreadedContext ctx(2);
  auto [tx0, rx] = Queue::make();
  // The optional lets a scenario drop the only sender with reset() to show how the end of senders
  // is seen.
  std::optional<Queue::Sender> tx(std::move(tx0));
  auto sends = GetParam().act(tx, rx);
  // The drain starts only after act returns, so every send has finished before the first receive.
  auto got = run_and_wait(ctx.executor(), drain(rx));
  ASSERT_TRUE(got);
  // Send outcomes come first and drained items after, in the order each drained row lists them.
  sends.insert(sends.end(), got->begin(), got->end());
  EXPECT_EQ(sends, GetParam().drained);
}

std::string outcome(bool sent) { return sent ? "sent" : "refused"; }

INSTANTIATE_TEST_SUITE_P(
    Table, QueueTable,
    ::testing::Values(QueueCase{"fifo_then_end_when_senders_gone",
                                [](auto& tx, auto&) {
                                  std::vector<std::string> out{outcome(tx->send("a")), outcome(tx->send("b"))};
                                  // The copy keeps the queue open after reset, so "c" is still
                                  // sent, and the end comes only when the copy dies as the lambda
                                  // returns.
                                  auto copy = *tx;
                                  tx.reset();
                                  out.push_back(outcome(copy.send("c")));
                                  return out;
                                },
                                {"sent", "sent", "sent", "a", "b", "c", "end"}},
                      QueueCase{"close_refuses_sends_but_drains",
                                [](auto& tx, auto& rx) {
                                  std::vector<std::string> out{outcome(tx->send("a"))};
                                  // Closing from the receiver refuses "b", yet "a", queued before
                                  // the close, is still drained before the end.
                                  rx.close();
                                  out.push_back(outcome(tx->send("b")));
                                  out.push_back(tx->is_closed() ? "closed" : "open");
                                  return out;
                                },
                                {"sent", "refused", "closed", "a", "end"}},
                      QueueCase{"no_sender_left_empty",
                                [](auto& tx, auto&) {
                                  // With the only sender gone and nothing sent, the drain sees the
                                  // end at once.
                                  tx.reset();
                                  return std::vector<std::string>{};
                                },
                                {"end"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(UnboundedQueue, DroppedReceiverRefusesSendsAndDropsWhatIsLeft) {
  auto [tx, rx] = UnboundedQueue<std::shared_ptr<int>>::make();
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  EXPECT_TRUE(tx.send(std::move(value)));
  { auto gone = std::move(rx); }
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(std::make_shared<int>(2)));
}

// Several sender threads, one receiver racing every receive against a short timer on a strand:
// every value arrives once, and each sender's values arrive in its order.
TEST(UnboundedQueue, ManySendersOneRacingReceiverKeepOrderAndLoseNothing) {
  using namespace asio::experimental::awaitable_operators;
  ThreadedContext ctx(8);
  constexpr int kSenders = 4;
  constexpr int kEach = 500;
  auto [tx, rx] = UnboundedQueue<std::pair<int, int>>::make();
  std::atomic<int> sent{0}, received{0};
  auto receiver = asio::co_spawn(
      asio::make_strand(ctx.io()),
      [](UnboundedQueue<std::pair<int, int>>::Receiver r,
         std::atomic<int>& count) -> asio::awaitable<std::pair<std::map<int, std::vector<int>>, int>> {
        std::mt19937 rng(5);
        std::map<int, std::vector<int>> by_sender;
        int timer_wins = 0;
        while (true) {
          // A random delay under 200 microseconds lets the timer win sometimes, cancelling the
          // pending receive.
          asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::microseconds(rng() % 200));
          auto got = co_await (r.async_recv() || timer.async_wait(asio::use_awaitable));
          // Timer wins are counted and retried, so a lost receive must leave queued values for the
          // next receive.
          if (got.index() == 1) {
            ++timer_wins;
            continue;
          }
          auto& v = std::get<0>(got);
          // nullopt means every sender is gone and nothing is left in the queue.
          if (!v) break;
          by_sender[v->first].push_back(v->second);
          ++count;
        }
        co_return std::pair{std::move(by_sender), timer_wins};
      }(std::move(rx), received),
      asio::use_future);
  {
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
      senders.emplace_back([t = tx, s, &sent, &received]() mutable {
        std::mt19937 rng(static_cast<unsigned>(s));
        for (int i = 0; i < kEach; ++i) {
          EXPECT_TRUE(t.send({s, i}));
          ++sent;
          std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
          if (i % 100 == 99) {
            // Let the receiver drain and sit idle for a while, so its timers certainly win.
            auto limit = std::chrono::steady_clock::now() + 10s;
            // received is compared with the shared sent count, so this waits until every value
            // sent so far by any thread has arrived, giving up after 10 seconds.
            while (received.load() < sent.load() && std::chrono::steady_clock::now() < limit)
              std::this_thread::sleep_for(100us);
            std::this_thread::sleep_for(2ms);
          }
        }
      });
    { auto last = std::move(tx); }
    // The original sender was dropped above, so once the threads' copies are gone the receive loop
    // sees the end.
    for (auto& t : senders) t.join();
  }
  ASSERT_EQ(receiver.wait_for(60s), std::future_status::ready);
  auto [by_sender, timer_wins] = receiver.get();
  // This confirms that timers really won, so cancelled receives were exercised.
  EXPECT_GT(timer_wins, 0);
  ASSERT_EQ(by_sender.size(), static_cast<std::size_t>(kSenders));
  std::vector<int> expected(kEach);
  for (int i = 0; i < kEach; ++i) expected[static_cast<std::size_t>(i)] = i;
  // Each sender's list must be exactly 0 to 499 in order, with nothing lost or repeated.
  for (auto& [sender, values] : by_sender) EXPECT_EQ(values, expected) << "sender " << sender;
}

TEST(UnboundedQueue, SecondConcurrentReceiveIsRefused) {
  ThreadedContext ctx(2);
  auto [tx, rx] = Queue::make();
  std::promise<std::string> first, second;
  // The first receive stays pending, since nothing is queued yet.
  rx.async_recv(asio::bind_executor(ctx.io(), [&](error_code ec, std::optional<std::string> v) {
    first.set_value(ec ? ec.message() : v.value_or("end"));
  }));
  rx.async_recv(asio::bind_executor(ctx.io(), [&](error_code ec, std::optional<std::string>) {
    // The second receive is refused while the first is still pending.
    second.set_value(ec == asio::error::already_started ? "already_started" : ec.message());
  }));
  auto s = second.get_future();
  ASSERT_EQ(s.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(s.get(), "already_started");
  // The still-pending first receive gets this value.
  tx.send("x");
  auto f = first.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), "x");
}

}  // namespace
}  // namespace vireon::sync::test
