#pragma once
#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

namespace vireon::startup {

// The start-up sequence after the runtime exists: logging, listener, configuration, state,
// listening line, browser, serving until the first SIGINT has drained the server.
// Returns the process's exit status.
int app_main(boost::asio::io_context& ioc, const std::vector<std::string>& args);

}  // namespace vireon::startup
