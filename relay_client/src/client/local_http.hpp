#pragma once
// What the tunnel client needs of an HTTP client to pass a tunnelled request to the local server:
// send one request, get the answer's status and header fields as soon as they arrive, then its body
// as a stream. Giving up on the operation (per-operation cancellation) abandons the request;
// destroying the body releases the connection.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/body_source.hpp"
#include "core/expected.hpp"
#include "core/header_map.hpp"

namespace vireon::relay_client {

struct LocalRequest {
  std::string method;  // a valid token; extension methods are sent as they are
  std::string url;
  std::vector<HeaderPair> headers;
  std::optional<std::string> body;  // none: no body at all
};

struct LocalAnswer {
  std::uint16_t status = 0;
  HeaderMap headers;
  std::unique_ptr<BodySource> body;
};

class LocalHttpClient {
 public:
  virtual ~LocalHttpClient() = default;
  // The answer's head and body, or the client's error text.
  virtual boost::asio::awaitable<Expected<LocalAnswer, std::string>> async_send(LocalRequest request) = 0;
};

}  // namespace vireon::relay_client
