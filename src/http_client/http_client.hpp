#pragma once
// The outgoing HTTP client (HTTP/1.1 over TCP or TLS): plain-HTTP requests without time limits on
// Beast with a keep-alive pool of its own (plain_engine.hpp), everything else on libcurl's multi
// interface; both give the same answers and error texts.
//
//   HttpClient client(executor, ClientSettings{});
//   auto answer = co_await client.async_send(ClientRequest{"POST", url, headers, body});
//   if (!answer) ... answer.error().text() ...
//   while (auto chunk = co_await answer->body->next()) ...   // see core/body_source.hpp
//
// A client is a shared handle: copies share its connection pools, one per execution context (a request
// runs on the context of the coroutine that sends it, so its socket events need no hand-over
// between threads), and it may be used from any thread and any number of coroutines at once. The answer is delivered
// when the status line and headers of the final answer (after redirects) have arrived; callers are resumed on their own
// executor. Both async_send and reading the body honour Asio's per-operation cancellation.
//
// The client adds only `host` and `content-length` (and `accept` when the settings give a default):
// no `accept-encoding`, no `expect`, no `user-agent`. TLS is checked against the system's roots
// with host-name verification.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core/expected.hpp"
#include "http_client/client_types.hpp"

namespace vireon::http_client {

namespace detail {
class EngineSet;
}

class HttpClient {
 public:
  // Throws std::runtime_error when curl cannot be set up.
  explicit HttpClient(boost::asio::any_io_executor executor, ClientSettings settings = {});

  boost::asio::awaitable<Expected<ClientResponse, ClientError>> async_send(ClientRequest request) const;

  const ClientSettings& settings() const;

 private:
  std::shared_ptr<detail::EngineSet> engines_;
};

// Reads a body to its end.
boost::asio::awaitable<Expected<std::string, std::string>> async_read_all(BodySource& body);

}  // namespace vireon::http_client
