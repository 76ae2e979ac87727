#pragma once
// Writes a whole answer or request, most often in one call that returns at once: the socket takes
// what it has room for without waiting (it must be in non-blocking mode), and only what is left
// goes through the asynchronous write. An asynchronous write that completes at once is still
// handed back through the event loop, which costs a turn of it; a small write nearly always fits.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>

namespace vireon {

// `socket` is the stream's own socket (`stream` may be the socket itself).
template <class Stream, class Socket, class Buffers>
boost::asio::awaitable<boost::system::error_code> write_now(Stream& stream, Socket& socket, const Buffers& buffers) {
  boost::system::error_code ec;
  const std::size_t total = boost::asio::buffer_size(buffers);
  const std::size_t n = total == 0 ? 0 : socket.write_some(buffers, ec);
  if (!ec && n == total) co_return ec;
  if (ec && ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) co_return ec;
  boost::beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(n);
  auto [wec, written] =
      co_await boost::asio::async_write(stream, rest, boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return wec;
}

}  // namespace vireon
