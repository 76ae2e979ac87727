#include "tests/http/support/test_bodies.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vireon::testing {

namespace asio = boost::asio;

asio::awaitable<void> async_sleep(std::chrono::milliseconds duration) {
  asio::steady_timer t(co_await asio::this_coro::executor, duration);
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

ListSource::ListSource(std::vector<std::string> chunks, std::chrono::milliseconds delay, bool fail,
                       std::shared_ptr<SourceProbe> probe)
    : chunks_(std::move(chunks)), delay_(delay), fail_(fail), probe_(std::move(probe)) {}

ListSource::~ListSource() { probe_->destroyed = true; }

asio::awaitable<BodyChunk> ListSource::next() {
  ++probe_->pulls;
  if (delay_.count() > 0) co_await async_sleep(delay_);
  if (index_ < chunks_.size()) co_return std::optional<std::string>(chunks_[index_++]);
  if (fail_) co_return unexpected(std::string("upstream reset"));
  co_return std::optional<std::string>{};
}

}  // namespace vireon::testing
