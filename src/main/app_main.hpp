#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "app/build_router.hpp"

namespace vireon::main {

// The start-up sequence after the runtime exists: logging, listener, configuration, state,
// listening line, browser, serving until the first SIGINT has drained the server.
// Returns the process's exit status. The routes that talk to outside services use `settings`
// (the shipped program passes the built-in ones). Connections are served on `workers` in turn
// (empty: on `ioc`).
int app_main(boost::asio::io_context& ioc, std::vector<boost::asio::any_io_executor> workers,
             const std::vector<std::string>& args, const app::RouterSettings& settings);

}  // namespace vireon::main
