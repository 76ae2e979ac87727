#include "sync/rw_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <map>
#include <random>
#include <set>
#include <string>
#include <variant>

#include "sync_test_support.hpp"

namespace vireon::sync::test {
namespace {

using Lock = RwLock<int>;
using Guard = std::variant<std::monostate, Lock::ReadGuard, Lock::WriteGuard>;

// Starts lock operations from the test thread in a fixed order (so the arrival order is known)
// and records which of them hold the lock.
class LockDriver {
 public:
  LockDriver() : ctx_(4) {}
  ~LockDriver() {
    release_all();
    ctx_.stop();
  }

  // Starts operation `index`; 'R' reads, 'W' writes. With a signal, the operation can be cancelled.
  void start(int index, char kind, asio::cancellation_signal* signal = nullptr) {
    auto on_done = [this, index](error_code ec, auto guard) {
      state_.update([&] {
        if (ec) aborted_.insert(index);
        else held_[index] = Guard(std::move(guard));
      });
    };
    auto ex = ctx_.executor();
    if (kind == 'R') {
      if (signal) lock_.async_read(asio::bind_cancellation_slot(signal->slot(), asio::bind_executor(ex, on_done)));
      else lock_.async_read(asio::bind_executor(ex, on_done));
    } else {
      if (signal) lock_.async_write(asio::bind_cancellation_slot(signal->slot(), asio::bind_executor(ex, on_done)));
      else lock_.async_write(asio::bind_executor(ex, on_done));
    }
  }

  // Waits until `expected` operations hold the lock, then a little longer to see that no other
  // one is let in; returns the holders.
  std::set<int> settle(std::size_t expected) {
    state_.wait_until([&] { return held_.size() >= expected; }, 5s);
    std::this_thread::sleep_for(30ms);
    std::lock_guard lock(state_.mutex());
    std::set<int> out;
    for (auto& [index, guard] : held_) out.insert(index);
    return out;
  }

  void release_all() {
    std::map<int, Guard> held;
    {
      std::lock_guard lock(state_.mutex());
      held.swap(held_);
    }
  }

  bool aborted(int index) {
    return state_.wait_until([&] { return aborted_.count(index) > 0; }, 5s);
  }

  Lock& lock() { return lock_; }

 private:
  ThreadedContext ctx_;
  Lock lock_{0};
  Waitable state_;
  std::map<int, Guard> held_;
  std::set<int> aborted_;
};

// Indexes: -1, -2, ... are the initial holders; 0, 1, ... the later arrivals in order.
struct FairnessCase {
  const char* name;
  std::string holders;                 // taken before the arrivals
  std::string arrivals;                // started in this order while the holders hold the lock
  std::set<int> immediate;             // arrivals admitted at once
  std::vector<std::set<int>> batches;  // admitted after each release of everything held
};

class RwLockFairness : public ::testing::TestWithParam<FairnessCase> {};

TEST_P(RwLockFairness, ServesWaitersInArrivalOrder) {
  const auto& c = GetParam();
  LockDriver d;
  for (std::size_t i = 0; i < c.holders.size(); ++i) d.start(-1 - static_cast<int>(i), c.holders[i]);
  std::set<int> holders;
  for (std::size_t i = 0; i < c.holders.size(); ++i) holders.insert(-1 - static_cast<int>(i));
  ASSERT_EQ(d.settle(holders.size()), holders);

  for (std::size_t i = 0; i < c.arrivals.size(); ++i) d.start(static_cast<int>(i), c.arrivals[i]);
  std::set<int> now = holders;
  now.insert(c.immediate.begin(), c.immediate.end());
  EXPECT_EQ(d.settle(now.size()), now);

  for (const auto& batch : c.batches) {
    d.release_all();
    EXPECT_EQ(d.settle(batch.size()), batch);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RwLockFairness,
    ::testing::Values(FairnessCase{"readers_around_writers", "W", "RRWRRW", {}, {{0, 1}, {2}, {3, 4}, {5}}},
                      FairnessCase{"reader_joins_readers_until_writer_waits", "R", "RWR", {0}, {{1}, {2}}},
                      FairnessCase{"writers_one_by_one", "W", "WWR", {}, {{0}, {1}, {2}}},
                      FairnessCase{"free_lock_admits_leading_readers", "", "RRWR", {0, 1}, {{2}, {3}}},
                      FairnessCase{"writer_waits_for_all_readers", "RR", "WRRW", {}, {{0}, {1, 2}, {3}}},
                      FairnessCase{"free_lock_single_writer", "", "WR", {0}, {{1}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct CancelCase {
  const char* name;
  std::string holders;
  std::string arrivals;
  int cancelled;               // arrival whose wait is cancelled
  std::set<int> after_cancel;  // arrivals admitted right after the cancellation
  std::vector<std::set<int>> batches;
};

class RwLockCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(RwLockCancel, CancelledWaiterLeavesTheQueue) {
  const auto& c = GetParam();
  LockDriver d;
  std::set<int> holders;
  for (std::size_t i = 0; i < c.holders.size(); ++i) {
    d.start(-1 - static_cast<int>(i), c.holders[i]);
    holders.insert(-1 - static_cast<int>(i));
  }
  ASSERT_EQ(d.settle(holders.size()), holders);

  std::vector<asio::cancellation_signal> signals(c.arrivals.size());
  for (std::size_t i = 0; i < c.arrivals.size(); ++i) d.start(static_cast<int>(i), c.arrivals[i], &signals[i]);
  ASSERT_EQ(d.settle(holders.size()), holders);

  signals[static_cast<std::size_t>(c.cancelled)].emit(asio::cancellation_type::terminal);
  EXPECT_TRUE(d.aborted(c.cancelled));
  std::set<int> now = holders;
  now.insert(c.after_cancel.begin(), c.after_cancel.end());
  EXPECT_EQ(d.settle(now.size()), now);

  for (const auto& batch : c.batches) {
    d.release_all();
    EXPECT_EQ(d.settle(batch.size()), batch);
  }
  // The lock is free again: one more writer gets it at once.
  d.release_all();
  d.start(100, 'W');
  EXPECT_EQ(d.settle(1), std::set<int>{100});
}

INSTANTIATE_TEST_SUITE_P(Table, RwLockCancel,
                         ::testing::Values(CancelCase{"head_writer_lets_readers_join", "R", "WRR", 0, {1, 2}, {}},
                                           CancelCase{"middle_writer_merges_readers", "W", "RWR", 1, {}, {{0, 2}}},
                                           CancelCase{"only_writer", "W", "W", 0, {}, {}},
                                           CancelCase{"reader_behind_writer", "R", "WRW", 1, {}, {{0}, {2}}}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Many tasks on many threads: readers never overlap a writer, writers never overlap anything.
struct Occupancy {
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> violations{0};
  std::atomic<int> writes{0};
};

// Waits for a guard, or (racing) gives up when a short timer wins; nullopt then.
template <class Guard>
asio::awaitable<std::optional<Guard>> acquire(asio::awaitable<Guard> op, bool race_timer, unsigned micros) {
  using namespace asio::experimental::awaitable_operators;
  if (!race_timer) co_return co_await std::move(op);
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::microseconds(micros));
  auto r = co_await (std::move(op) || timer.async_wait(asio::use_awaitable));
  if (r.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(r));
}

asio::awaitable<void> worker(Lock lock, Occupancy& occ, unsigned seed, int rounds, bool race_timer) {
  std::mt19937 rng(seed);
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < rounds; ++i) {
    if (rng() % 3 == 0) {
      auto guard = co_await acquire(lock.async_write(), race_timer, rng() % 200);
      if (!guard) continue;
      if (occ.writers.fetch_add(1) != 0 || occ.readers.load() != 0) ++occ.violations;
      co_await asio::post(ex, asio::use_awaitable);
      ++**guard;
      ++occ.writes;
      occ.writers.fetch_sub(1);
    } else {
      auto guard = co_await acquire(lock.async_read(), race_timer, rng() % 200);
      if (!guard) continue;
      occ.readers.fetch_add(1);
      if (occ.writers.load() != 0) ++occ.violations;
      co_await asio::post(ex, asio::use_awaitable);
      occ.readers.fetch_sub(1);
    }
  }
}

struct StressCase {
  const char* name;
  bool strands;
  bool race_timer;
};

class RwLockStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(RwLockStress, ExclusionHoldsAndNothingLeaks) {
  const auto& c = GetParam();
  ThreadedContext ctx(8);
  Lock lock(0);
  Occupancy occ;
  constexpr int kTasks = 48;
  constexpr int kRounds = 150;
  std::vector<std::future<void>> done;
  for (int t = 0; t < kTasks; ++t) {
    auto task = worker(lock, occ, static_cast<unsigned>(t + 1), kRounds, c.race_timer);
    if (c.strands) done.push_back(asio::co_spawn(asio::make_strand(ctx.io()), std::move(task), asio::use_future));
    else done.push_back(asio::co_spawn(ctx.executor(), std::move(task), asio::use_future));
  }
  for (auto& f : done) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    f.get();
  }
  EXPECT_EQ(occ.violations.load(), 0);
  // Every guard went back: a writer gets the lock, and sees every write.
  auto total = run_and_wait(ctx.executor(), [](Lock l) -> asio::awaitable<int> {
    auto guard = co_await l.async_write();
    co_return *guard;
  }(lock));
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, occ.writes.load());
}

INSTANTIATE_TEST_SUITE_P(Table, RwLockStress,
                         ::testing::Values(StressCase{"plain_executor", false, false},
                                           StressCase{"strands", true, false},
                                           StressCase{"strands_racing_timers", true, true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A waiter whose execution context goes away never keeps (or blocks) the lock.
struct AbandonCase {
  const char* name;
  bool granted_before_shutdown;  // the grant reached it, but its delivery never ran
};

class RwLockAbandon : public ::testing::TestWithParam<AbandonCase> {};

TEST_P(RwLockAbandon, GrantToAGoneWaiterIsHandedBack) {
  ThreadedContext live(2);
  Lock lock(7);
  auto holder = run_and_wait(
      live.executor(), [](Lock l) -> asio::awaitable<Lock::WriteGuard> { co_return co_await l.async_write(); }(lock));
  ASSERT_TRUE(holder && holder->owns_lock());

  auto sentinel = std::make_shared<int>(1);
  std::weak_ptr<int> watch = sentinel;
  std::atomic<bool> ran{false};
  {
    asio::io_context gone;  // never run: its parked waiter can only be destroyed
    lock.async_write(
        asio::bind_executor(gone, [s = std::move(sentinel), &ran](error_code, Lock::WriteGuard) { ran = true; }));
    if (GetParam().granted_before_shutdown) holder->unlock();  // grant lands in `gone`'s queue
  }
  EXPECT_TRUE(watch.expired());  // the handler (and whatever it owned) was destroyed
  EXPECT_FALSE(ran.load());
  if (holder->owns_lock()) holder->unlock();

  auto value = run_and_wait(live.executor(), [](Lock l) -> asio::awaitable<int> {
    auto guard = co_await l.async_write();
    co_return *guard;
  }(lock));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
}

INSTANTIATE_TEST_SUITE_P(Table, RwLockAbandon,
                         ::testing::Values(AbandonCase{"while_queued", false}, AbandonCase{"after_grant", true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A coroutine suspended on the lock, and holding the lock itself, is freed when its context
// ends: the lock does not keep its waiter alive.
TEST(RwLock, SuspendedCoroutineIsFreedWithItsContext) {
  auto value = std::make_shared<int>(0);
  std::weak_ptr<int> watch = value;
  {
    RwLock<std::shared_ptr<int>> lock(std::move(value));
    asio::io_context io;
    auto holder = std::make_shared<RwLock<std::shared_ptr<int>>::WriteGuard>();
    asio::co_spawn(
        io,
        [](RwLock<std::shared_ptr<int>> l, auto h) -> asio::awaitable<void> {
          *h = co_await l.async_write();
          auto second = co_await l.async_read();  // waits forever: the first guard is never released
        }(lock, holder),
        asio::detached);
    io.run_for(200ms);
    EXPECT_TRUE(holder->owns_lock());
    holder.reset();  // the coroutine frame now owns the only guard ... and waits on the lock
  }
  EXPECT_TRUE(watch.expired());
}

TEST(RwLock, WriteGuardReplacesValue) {
  ThreadedContext ctx(2);
  RwLock<std::string> lock("old");
  auto copy = lock;  // handles share the value
  auto seen =
      run_and_wait(ctx.executor(), [](RwLock<std::string> a, RwLock<std::string> b) -> asio::awaitable<std::string> {
        std::string previous;
        {
          auto w = co_await a.async_write();
          previous = w.replace("new");
        }
        auto r = co_await b.async_read();
        co_return previous + "->" + *r;
      }(lock, copy));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, "old->new");
}

}  // namespace
}  // namespace vireon::sync::test
