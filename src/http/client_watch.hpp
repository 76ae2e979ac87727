#pragma once
// Watches a connection's socket while a request is handled or its answer streams, so that a client
// that goes away is noticed at once and what is done for it can be let go.
//
// The watch is one read of the socket at a time, into room of its own. What arrives (a pipelined
// request, most often) is appended to the connection's buffer of received bytes when the read
// completes, on the connection's executor: the read never writes into memory that the connection's
// parsing may move, and the buffer has one writer at any time. Whoever else wants to read the socket
// settles the watch first, so that bytes are never read by two reads at once and stay in order.
//
// The end of the client's stream (or a reset) is seen once: reading the socket again would wait for
// ever, so after it the watch does not read again and the owner is told.
//
// Runs on the connection's executor (one thread, or a strand); not thread-safe.
#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <memory>

namespace vireon::http {

class ClientWatch {
 public:
  // What the watch reports to the connection that owns it.
  class Owner {
   public:
    // Bytes arrived and were appended to the buffer. Whether to read on.
    virtual bool read_on() = 0;
    // The client's end was seen: the end of its stream, or a reset (`reset`).
    virtual void client_ended(bool reset) = 0;

   protected:
    ~Owner() = default;
  };

  // The watch appends to `received` and stops reading while it holds `limit` bytes or more.
  ClientWatch(boost::asio::ip::tcp::socket& socket, boost::beast::flat_buffer& received, std::size_t limit);
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;
  ~ClientWatch();

  // Starts a read unless one is pending, the client's end was seen, or the buffer is full. The
  // pending read holds `owner` (the connection) until it completes.
  void start(std::shared_ptr<Owner> owner);

  bool pending() const { return pending_; }
  bool ended() const { return ended_; }

  // Waits until no read of the watch is pending: the pending read is cancelled first, unless
  // `let_finish` (then it completes when bytes or the end arrive, or when the socket's operations
  // are cancelled). Afterwards the buffer holds all the watch has read.
  boost::asio::awaitable<void> settle(bool let_finish = false);

 private:
  struct Done;
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
  };
  void on_read(std::shared_ptr<Owner> owner, const boost::system::error_code& ec, std::size_t n);

  boost::asio::ip::tcp::socket& socket_;
  boost::beast::flat_buffer& received_;
  std::size_t limit_;
  std::array<char, 4096> room_{};
  bool pending_ = false;
  bool ended_ = false;
  // The coroutine waiting in settle, resumed when the pending read completes.
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace vireon::http
