#pragma once
// The relay session's outgoing queue: texts from many senders, one receiver (the writer). A send
// never waits; it fails once the receiver is gone. Each sender's texts keep their order.
//
// Kept small and local to the tunnel client until the shared sync module provides its unbounded
// queue.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace vireon::relay {

class OutgoingQueue {
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

 public:
  class Sender {
   public:
    // Queues the text; false when the receiver has gone (the text is dropped).
    bool send(std::string text) const { return channel_->try_send(boost::system::error_code{}, std::move(text)); }

   private:
    friend class OutgoingQueue;
    explicit Sender(std::shared_ptr<Channel> c) : channel_(std::move(c)) {}
    std::shared_ptr<Channel> channel_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = default;
    ~Receiver() {
      if (channel_) channel_->close();
    }
    // The next text; none once the queue is closed (or the wait was cancelled).
    boost::asio::awaitable<std::optional<std::string>> receive() {
      auto [ec, text] = co_await channel_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return std::nullopt;
      co_return std::move(text);
    }

   private:
    friend class OutgoingQueue;
    explicit Receiver(std::shared_ptr<Channel> c) : channel_(std::move(c)) {}
    std::shared_ptr<Channel> channel_;
  };

  explicit OutgoingQueue(boost::asio::any_io_executor executor)
      : channel_(std::make_shared<Channel>(std::move(executor), std::numeric_limits<std::size_t>::max())) {}

  Sender sender() const { return Sender(channel_); }
  // Closes the queue: texts not yet received are lost, every later send fails, a waiting receive
  // ends.
  void close() const { channel_->close(); }
  // Only one receiver may exist; destroying it closes the queue for every sender.
  Receiver receiver() const { return Receiver(channel_); }

 private:
  std::shared_ptr<Channel> channel_;
};

using OutgoingSender = OutgoingQueue::Sender;

}  // namespace vireon::relay
