#pragma once
// The HTTP/1.1 server: accepts connections on an already bound listener and serves each in a
// coroutine of its own (on its own strand) through the router, until `shutdown` completes. Then it
// drains: it stops accepting and closes the listener (new connections are refused), idle
// keep-alive connections close, exchanges in progress complete, and serve returns once the last
// connection has closed. There is no time limit on draining; an answer that streams keeps its
// connection open until it ends or its client goes away.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

#include "http/options.hpp"
#include "http/router.hpp"

namespace vireon::http {

// Returns after draining: nullopt, or the error text when the listener itself failed.
boost::asio::awaitable<std::optional<std::string>> serve(boost::asio::ip::tcp::acceptor acceptor, Router router,
                                                         boost::asio::awaitable<void> shutdown,
                                                         ServeOptions options = {});

}  // namespace vireon::http
