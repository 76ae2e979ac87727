#pragma once
#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "app/build_router.hpp"

namespace vireon::startup {

// The start-up sequence after the runtime exists: logging, listener, configuration, state,
// listening line, browser, serving until the first SIGINT has drained the server.
// Returns the process's exit status. The routes that talk to outside services use `settings`
// (the shipped program passes the built-in ones).
int app_main(boost::asio::io_context& ioc, const std::vector<std::string>& args,
             const app::RouterSettings& settings);

}  // namespace vireon::startup
