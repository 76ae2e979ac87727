#pragma once
// Serving until Ctrl-C, and what the end of serving means for the process.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <vector>

#include "http/router.hpp"

namespace vireon::main {

// Serves `router` on the bound `acceptor` (connections handed to `workers` in turn) until the first
// SIGINT has drained the server; `ioc` must be run by another thread meanwhile. From the call on,
// SIGINT no longer ends the process; when it cannot be registered, the server drains at once.
// Returns the exit status: 0 after the drain, or 1 when the server failed, after writing
// "server error: {error}" to standard error.
int serve_until_interrupted(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor acceptor, http::Router router,
                            std::vector<boost::asio::any_io_executor> workers);

}  // namespace vireon::main
