/*
 * Plays the local HTTP client for tests. async_send wraps each request in a shared LocalExchange,
 * queues it for the test thread, and waits on the exchange's one-slot head channel. The test
 * thread takes exchanges with next_exchange and drives them through answer or fail, then push, end
 * or error. After a head arrives, the answer's body reads from an unbounded frame channel, so
 * pushes never wait. Two atomic flags record whether the head wait was dropped or the body
 * destroyed.
 */
#include "scripted_local_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>

namespace vireon::relay_client::test {

namespace asio = boost::asio;

namespace {

// as_tuple hands channel errors back as a returned error code instead of an exception, so each
// wait can turn them into failure text.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

class ScriptedBody : public BodySource {
 public:
  explicit ScriptedBody(std::shared_ptr<LocalExchange> exchange) : exchange_(std::move(exchange)) {}
  // Destroying the body is what marks the exchange released. The shared pointer keeps the exchange
  // alive for as long as the body lives.
  ~ScriptedBody() override { exchange_->released_ = true; }

  asio::awaitable<BodyChunk> next() override {
    auto [ec, frame] = co_await exchange_->frames->async_receive(kAwait);
    if (ec) co_return unexpected(ec.message());
    switch (frame.kind) {
      // A Data frame yields its bytes, End yields an empty optional to mark the body's end, and an
      // Error frame's text becomes the read failure.
      case LocalExchange::Frame::Kind::Data: co_return std::optional<std::string>(std::move(frame.bytes));
      case LocalExchange::Frame::Kind::End: co_return std::optional<std::string>();
      default: co_return unexpected(std::move(frame.bytes));
    }
  }

 private:
  std::shared_ptr<LocalExchange> exchange_;
};

}  // namespace

LocalExchange::LocalExchange(asio::any_io_executor executor, LocalRequest request)
    : head_channel(executor, 1),
      frames(std::make_shared<FrameChannel>(executor, std::numeric_limits<std::size_t>::max())),
      request_(std::move(request)) {}

void LocalExchange::answer(std::uint16_t status, HeaderMap headers) {
  // try_send never waits; on the one-slot channel, a head sent while another is still buffered is
  // dropped.
  head_channel.try_send(boost::system::error_code{}, Head{false, {}, status, std::move(headers)});
}
void LocalExchange::fail(std::string error) {
  head_channel.try_send(boost::system::error_code{}, Head{true, std::move(error), 0, {}});
}
void LocalExchange::push(std::string frame) {
  frames->try_send(boost::system::error_code{}, Frame{Frame::Kind::Data, std::move(frame)});
}
void LocalExchange::end() { frames->try_send(boost::system::error_code{}, Frame{Frame::Kind::End, {}}); }
void LocalExchange::error(std::string text) {
  frames->try_send(boost::system::error_code{}, Frame{Frame::Kind::Error, std::move(text)});
}

asio::awaitable<Expected<LocalAnswer, std::string>> ScriptedLocalClient::async_send(LocalRequest request) {
  auto exchange = std::make_shared<LocalExchange>(executor_, std::move(request));
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(exchange);
    ++seen_;
  }
  // Notifying after the lock is released lets the woken test thread take the mutex at once.
  arrived_.notify_all();
  // Marks the exchange abandoned when the wait for the head is given up (the frame is destroyed
  // without having got a head).
  struct AbandonGuard {
    LocalExchange& e;
    bool done = false;
    ~AbandonGuard() {
      if (!done) e.abandoned_ = true;
    }
  } guard{*exchange};
  // If the coroutine is destroyed while suspended here, the guard runs with done still false and
  // marks the exchange abandoned. A channel error likewise leaves done false.
  auto [ec, head] = co_await exchange->head_channel.async_receive(kAwait);
  guard.done = !ec;
  if (ec) co_return unexpected(ec.message());
  if (head.failed) co_return unexpected(head.error);
  LocalAnswer answer;
  answer.status = head.status;
  answer.headers = std::move(head.headers);
  answer.body = std::make_unique<ScriptedBody>(exchange);
  co_return answer;
}

std::shared_ptr<LocalExchange> ScriptedLocalClient::next_exchange(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // This returns nullptr when no request arrives within limit, and the predicate guards against
  // spurious wakeups.
  if (!arrived_.wait_for(lock, limit, [&] { return !waiting_.empty(); })) return nullptr;
  auto e = waiting_.front();
  waiting_.pop_front();
  return e;
}

std::size_t ScriptedLocalClient::requests_seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace vireon::relay_client::test
