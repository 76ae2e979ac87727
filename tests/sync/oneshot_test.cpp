/*
 * Tests the one-shot channel made by make_oneshot. A parameter table runs each scenario coroutine
 * on a strand of a four-thread context; the coroutine acts on the sender and receiver and returns
 * written outcomes, which are compared with the expected list. receive_text turns each receive
 * into text, so a value, a closed channel, an abort and other errors all compare as strings. A
 * last test races a terminal cancellation against a send from another thread 300 times and checks
 * that the value is never lost.
 */
#include "sync/oneshot.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <functional>
#include <string>

#include "sync_test_support.hpp"

namespace vireon::sync::test {
namespace {

using Tx = OneshotSender<std::string>;
using Rx = OneshotReceiver<std::string>;

// Written outcome of one receive: the value, "closed" (nullopt) or the error's name.
asio::awaitable<std::string> receive_text(Rx& rx) {
  // as_tuple keeps errors out of exceptions, so an abort or any other error code comes back as
  // text.
  auto [ec, v] = co_await rx.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec == asio::error::operation_aborted) co_return "aborted";
  if (ec) co_return ec.message();
  // A nullopt value with no error means the channel closed without delivering a value.
  co_return v ? *v : "closed";
}

// name also labels the generated test and is what the PrintTo helper prints for a row.
struct OneshotCase {
  const char* name;
  // Runs on the channel before/while receiving; returns what the receives should give.
  std::function<asio::awaitable<std::vector<std::string>>(Tx&, Rx&)> steps;
  std::vector<std::string> expected;
};

class OneshotTable : public ::testing::TestWithParam<OneshotCase> {};

TEST_P(OneshotTable, Outcomes) {
  ThreadedContext ctx(4);
  auto [tx, rx] = make_oneshot<std::string>();
  // Running on a strand serialises the scenario coroutine's resumptions across the four threads.
  auto got = run_and_wait(asio::make_strand(ctx.io()), GetParam().steps(tx, rx));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, GetParam().expected);
}

asio::awaitable<std::vector<std::string>> send_then_receive(Tx& tx, Rx& rx) {
  // Expected row: the send succeeds, the first receive gives "report", the second gives "closed",
  // and valid() is false after the send.
  bool sent = tx.send("report");
  auto first = co_await receive_text(rx);
  auto second = co_await receive_text(rx);
  co_return std::vector<std::string>{sent ? "sent" : "refused", first, second,
                                     tx.valid() ? "sender kept" : "sender used"};
}

asio::awaitable<std::vector<std::string>> receive_then_send(Tx& tx, Rx& rx) {
  using namespace asio::experimental::awaitable_operators;
  auto sender = [](Tx& t) -> asio::awaitable<void> {
    co_await sleep_for(20ms);
    t.send("late");
  };
  // && waits for both, so the receive is already pending when the sender wakes after 20 ms; a
  // parked receive must be completed by a later send.
  auto text = co_await (receive_text(rx) && sender(tx));
  co_return std::vector<std::string>{text};
}

asio::awaitable<std::vector<std::string>> sender_dropped(Tx& tx, Rx& rx) {
  { Tx gone = std::move(tx); }
  auto text = co_await receive_text(rx);
  co_return std::vector<std::string>{text};
}

asio::awaitable<std::vector<std::string>> receiver_dropped(Tx& tx, Rx& rx) {
  { Rx gone = std::move(rx); }
  // Dropping the receiver is visible to the sender, and the expected row shows send returning
  // false.
  bool closed = tx.is_closed();
  bool sent = tx.send("nobody");
  co_return std::vector<std::string>{closed ? "closed" : "open", sent ? "sent" : "refused"};
}

asio::awaitable<std::vector<std::string>> second_send(Tx& tx, Rx& rx) {
  bool first = tx.send("one");
  // The expected row has the second send refused and the first value, "one", received.
  bool second = tx.send("two");
  auto text = co_await receive_text(rx);
  co_return std::vector<std::string>{first ? "sent" : "refused", second ? "sent" : "refused", text};
}

// A receive that loses a race against a timer leaves the value for the next receive.
asio::awaitable<std::vector<std::string>> cancelled_then_sent(Tx& tx, Rx& rx) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
  // Nothing has been sent yet, so the timer wins after 10 ms and || cancels the losing receive.
  auto first = co_await (rx.async_receive() || timer.async_wait(asio::use_awaitable));
  tx.send("kept");
  auto text = co_await receive_text(rx);
  co_return std::vector<std::string>{first.index() == 1 ? "timed out" : "received", text};
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneshotTable,
    ::testing::Values(OneshotCase{"send_then_receive", send_then_receive, {"sent", "report", "closed", "sender used"}},
                      OneshotCase{"receive_waits_for_send", receive_then_send, {"late"}},
                      OneshotCase{"sender_dropped_unsent", sender_dropped, {"closed"}},
                      OneshotCase{"receiver_dropped", receiver_dropped, {"closed", "refused"}},
                      OneshotCase{"second_send_refused", second_send, {"sent", "refused", "one"}},
                      OneshotCase{"cancelled_receive_keeps_value", cancelled_then_sent, {"timed out", "kept"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Cancellation and sending at the same moment, many times over: the receive either gets the
// value or is aborted, and in the second case the value is still there for the next receive.
TEST(Oneshot, CancelRacingSendNeverLosesTheValue) {
  ThreadedContext ctx(4);
  int received_first = 0;
  for (int i = 0; i < 300; ++i) {
    auto [tx, rx] = make_oneshot<int>();
    // A fresh channel, signal, promise and strand each round keep the rounds independent.
    asio::cancellation_signal signal;
    std::promise<std::pair<error_code, std::optional<int>>> first;
    auto strand = asio::make_strand(ctx.io());
    // Starting the receive and emitting the cancel are both posted to one strand, so the cancel
    // always follows registration; only the send from the other thread races them.
    asio::post(strand, [&] {
      rx.async_receive(asio::bind_cancellation_slot(
          signal.slot(), asio::bind_executor(strand, [&](error_code ec, std::optional<int> v) {
            first.set_value({ec, v});
          })));
    });
    std::thread sender([&tx = tx, i] { tx.send(i); });
    std::promise<void> emitted;
    asio::post(strand, [&] {
      signal.emit(asio::cancellation_type::terminal);
      emitted.set_value();
    });
    sender.join();
    // Waiting for both the send and the emit settles the first receive's outcome before it is
    // read.
    emitted.get_future().wait();
    auto [ec, v] = first.get_future().get();
    if (!ec) {
      ASSERT_EQ(v, std::optional<int>(i));
      ++received_first;
      continue;
    }
    // Any error other than the abort fails the test; an abort means the value i must still be in
    // the channel.
    ASSERT_EQ(ec, asio::error::operation_aborted);
    // A second receive on the same strand must yield i at once.
    auto again = run_and_wait(strand, [](OneshotReceiver<int>& r) -> asio::awaitable<std::optional<int>> {
      co_return co_await r.async_receive();
    }(rx));
    ASSERT_TRUE(again);
    ASSERT_EQ(*again, std::optional<int>(i));
  }
  // Records how many of the 300 rounds delivered the value before the cancel.
  RecordProperty("received_before_cancel", received_first);
}

}  // namespace
}  // namespace vireon::sync::test
