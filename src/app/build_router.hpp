#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "http/router.hpp"

namespace vireon::app {

// Where the routes that talk to outside services send their calls; the shipped program uses the
// built-in addresses, tests point them at local stand-ins.
struct RouterSettings {
  std::function<std::string()> cloud_base_url;
  std::string relay_url;
  unsigned short port = 7777;  // the local server's own port (Host and Origin checks)
  // The runtime's worker executors (for the tunnel's forwarder); none in tests that run no runtime.
  std::vector<boost::asio::any_io_executor> workers;
};

RouterSettings builtin_router_settings();

// The one router of the local server: the API routes in the route table's order, the embedded
// web application for every other path, the body limit and request tracing around everything.
http::Router build_router(AppState state, const RouterSettings& settings);

}  // namespace vireon::app
