#pragma once
// One public request in flight through a tunnel: the answer frames the tunnel client sends for it,
// queued for the public connection that waits for them. I/O thread only.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/tunnel_message.hpp"

namespace vireon::standin {

// The tunnel connection ended before the answer did.
struct LinkClosed {};

// A response_chunk frame with its Base64 decoded.
struct AnswerPiece {
  std::string bytes;
  bool last = false;
  bool undecodable = false;  // the data was not Base64 (bytes is then empty)
};

using ExchangeEvent = std::variant<relay_client::ResponseHead, AnswerPiece, relay_client::ResponseError, LinkClosed>;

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

  // The next piece of the answer's body when one has already arrived and comes next, with bytes
  // (neither the last nor an undecodable one); none otherwise, and then nothing is taken.
  std::optional<std::string> take_arrived_bytes() {
    if (events_.empty()) return std::nullopt;
    auto* piece = std::get_if<AnswerPiece>(&events_.front());
    if (piece == nullptr || piece->last || piece->undecodable || piece->bytes.empty()) return std::nullopt;
    std::optional<std::string> bytes(std::move(piece->bytes));
    events_.pop_front();
    return bytes;
  }

  // Room for the bytes of the next piece: the room of one already written, when there is one
  // (so a long answer does not allocate and free some 64 kB per piece).
  std::string spare_room() {
    if (spare_.empty()) return {};
    std::string room = std::move(spare_.back());
    spare_.pop_back();
    return room;
  }
  // A written piece's bytes, their room kept for a later piece.
  void give_back(std::string bytes) {
    if (spare_.size() < kSpareLimit) spare_.push_back(std::move(bytes));
  }

 private:
  static constexpr std::size_t kSpareLimit = 2;
  std::deque<ExchangeEvent> events_;
  std::vector<std::string> spare_;
  boost::asio::steady_timer wake_;
};

}  // namespace vireon::standin
