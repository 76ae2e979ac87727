#include "http/cancelled.hpp"

#include <boost/asio/this_coro.hpp>

namespace vireon::http {

boost::asio::awaitable<bool> cancelled() {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

}  // namespace vireon::http
