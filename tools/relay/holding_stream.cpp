#include "holding_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vireon::standin {

namespace asio = boost::asio;

asio::awaitable<void> HoldingStream::hold_open() {
  const auto began = std::chrono::steady_clock::now();
  // The stream's own time-out closes the socket when the hold is over.
  if (hold_ == std::chrono::milliseconds::max()) next_.expires_never();
  else next_.expires_after(hold_);
  std::optional<std::chrono::milliseconds> client_closed_after;
  char scratch[512];
  for (;;) {
    auto [ec, n] = co_await next_.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (!ec) continue;  // whatever the client still sends is dropped
    if (ec == asio::error::eof || ec == asio::error::connection_reset)
      client_closed_after =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    break;
  }
  next_.expires_never();
  if (on_hold_end_) on_hold_end_(client_closed_after);
}

}  // namespace vireon::standin
