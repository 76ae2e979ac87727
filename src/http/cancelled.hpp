#pragma once
// Whether the calling coroutine has been cancelled: a connection cancels its handler when the
// client goes away, and the server cancels its tasks when it drains.
#include <boost/asio/awaitable.hpp>

namespace vireon::http {

boost::asio::awaitable<bool> cancelled();

}  // namespace vireon::http
