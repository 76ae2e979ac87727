#include "http/client_watch.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cassert>

namespace vireon::http {

namespace asio = boost::asio;

// The read's completion. One that is dropped without being called (its context shut down first)
// lets go of a coroutine waiting in settle, which may hold the owner in turn; the owner itself is
// released last, since the watch lives in it.
struct ClientWatch::Done {
  ClientWatch* watch;
  std::shared_ptr<Owner> owner;
  Done(ClientWatch* w, std::shared_ptr<Owner> o) : watch(w), owner(std::move(o)) {}
  Done(Done&& other) noexcept = default;
  Done& operator=(Done&&) = delete;
  ~Done() {
    if (!owner) return;
    watch->pending_ = false;
    watch->waiter_.reset();
  }
  void operator()(const boost::system::error_code& ec, std::size_t n) { watch->on_read(std::move(owner), ec, n); }
};

ClientWatch::ClientWatch(asio::ip::tcp::socket& socket, boost::beast::flat_buffer& received, std::size_t limit)
    : socket_(socket), received_(received), limit_(limit) {}

ClientWatch::~ClientWatch() { assert(!pending_); }

void ClientWatch::start(std::shared_ptr<Owner> owner) {
  if (pending_ || ended_ || received_.size() >= limit_) return;
  pending_ = true;
  socket_.async_read_some(asio::buffer(room_), Done(this, std::move(owner)));
}

void ClientWatch::on_read(std::shared_ptr<Owner> owner, const boost::system::error_code& ec, std::size_t n) {
  pending_ = false;
  if (n > 0) {
    // Bytes the client sent meanwhile are kept for later, in order.
    auto into = received_.prepare(n);
    asio::buffer_copy(into, asio::buffer(room_.data(), n));
    received_.commit(n);
  }
  auto waiter = std::move(waiter_);
  if (!ec) {
    // A coroutine waiting to read the socket itself takes over from here.
    if (!waiter && owner->read_on()) start(std::move(owner));
  } else if (ec != asio::error::operation_aborted) {
    ended_ = true;
    owner->client_ended(ec != asio::error::eof);
  }
  if (waiter) waiter->resume();
}

asio::awaitable<void> ClientWatch::settle(bool let_finish) {
  if (!pending_) co_return;
  if (!let_finish) {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
  }
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        using Resumed = decltype(handler);
        struct Resume final : Waiter {
          explicit Resume(Resumed h) : stored(std::move(h)) {}
          void resume() override { std::move(stored)(); }
          Resumed stored;
        };
        waiter_ = std::make_unique<Resume>(std::move(handler));
      },
      asio::use_awaitable);
}

}  // namespace vireon::http
