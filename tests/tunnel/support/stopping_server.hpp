#pragma once
// A TestServer that, once drained, stops its context: what the handlers left running on it (the
// forwarder's pooled connections and their idle timers, forwarders and relay sessions of tunnel
// starts) would otherwise keep it busy, as they do for the life of the program.
#include <chrono>
#include <memory>

#include "tests/http/support/test_server.hpp"

namespace vireon::testing {

struct StopAfterDrain {
  void operator()(TestServer* server) const {
    server->shutdown();
    (void)server->finished_within(std::chrono::seconds(10));
    server->io().stop();
    delete server;
  }
};

using StoppingServer = std::unique_ptr<TestServer, StopAfterDrain>;

inline StoppingServer make_stopping_server(http::Router router) {
  return StoppingServer(new TestServer(std::move(router)));
}

}  // namespace vireon::testing
