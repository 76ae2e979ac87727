#pragma once
// One public request in flight through a tunnel: the answer frames the tunnel client sends for it,
// queued for the public connection that waits for them. I/O thread only.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <variant>

#include "client/tunnel_message.hpp"

namespace vireon::standin {

// The tunnel connection ended before the answer did.
struct LinkClosed {};

using ExchangeEvent = std::variant<relay::ResponseHead, relay::ResponseChunk, relay::ResponseError, LinkClosed>;

class Exchange {
 public:
  explicit Exchange(boost::asio::any_io_executor executor) : wake_(executor) {
    wake_.expires_at(boost::asio::steady_timer::time_point::max());
  }

  void push(ExchangeEvent event) {
    events_.push_back(std::move(event));
    wake_.cancel();
  }

  // The next event, waiting for it when none is queued. Cancelled from outside, it throws.
  boost::asio::awaitable<ExchangeEvent> next() {
    while (events_.empty()) {
      auto [ec] = co_await wake_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      (void)ec;  // push() wakes the wait by cancelling the timer
      auto state = co_await boost::asio::this_coro::cancellation_state;
      if (state.cancelled() != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    ExchangeEvent e = std::move(events_.front());
    events_.pop_front();
    co_return e;
  }

 private:
  std::deque<ExchangeEvent> events_;
  boost::asio::steady_timer wake_;
};

}  // namespace vireon::standin
