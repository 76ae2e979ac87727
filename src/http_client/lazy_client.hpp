#pragma once
// A shared client built on first use: concurrent first users build it once, and a build that
// fails (it throws) is tried again by the next user.
//
// Like every client, it must not outlive the execution context of the executor it was built with
// (its timers and sockets belong to that context): keep it with the state the server owns rather
// than in a static that is destroyed after the context.
#include <mutex>
#include <optional>

#include "http_client/http_client.hpp"

namespace vireon::http_client {

class LazyClient {
 public:
  explicit LazyClient(ClientSettings settings = {}) : settings_(std::move(settings)) {}
  LazyClient(const LazyClient&) = delete;
  LazyClient& operator=(const LazyClient&) = delete;

  // The client, built with the executor on the first call. Throws when building fails.
  const HttpClient& get(const boost::asio::any_io_executor& executor);

 private:
  ClientSettings settings_;
  std::once_flag once_;
  std::optional<HttpClient> client_;
};

}  // namespace vireon::http_client
