#pragma once
// Test double of the local HTTP client: every request becomes a LocalExchange that the test answers
// by hand — head, body frames of chosen sizes, errors, or silence — while it watches whether the
// tunnel client abandoned the request or released the body.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/local_http.hpp"

namespace vireon::relay_client::test {

class LocalExchange {
 public:
  LocalExchange(boost::asio::any_io_executor executor, LocalRequest request);

  const LocalRequest& request() const { return request_; }

  // The answer's head (completes the client's wait), or a failure text instead.
  void answer(std::uint16_t status, HeaderMap headers = {});
  void fail(std::string error);
  // Body frames, then its end or a read error.
  void push(std::string frame);
  void end();
  void error(std::string text);

  // The tunnel client gave up waiting for the head.
  bool abandoned() const { return abandoned_.load(); }
  // The tunnel client released the body (stopped reading).
  bool released() const { return released_.load(); }

  // Used by the double itself.
  struct Head {
    bool failed = false;
    std::string error;
    std::uint16_t status = 0;
    HeaderMap headers;
  };
  struct Frame {
    enum class Kind { Data, End, Error } kind = Kind::Data;
    std::string bytes;
  };
  using HeadChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Head)>;
  using FrameChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Frame)>;
  HeadChannel head_channel;
  std::shared_ptr<FrameChannel> frames;
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> released_{false};

 private:
  LocalRequest request_;
};

class ScriptedLocalClient : public LocalHttpClient {
 public:
  explicit ScriptedLocalClient(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  boost::asio::awaitable<Expected<LocalAnswer, std::string>> async_send(LocalRequest request) override;

  // The next request the tunnel client sent, waiting for it at most `limit`.
  std::shared_ptr<LocalExchange> next_exchange(std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::size_t requests_seen() const;

 private:
  boost::asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::shared_ptr<LocalExchange>> waiting_;
  std::size_t seen_ = 0;
};

}  // namespace vireon::relay_client::test
