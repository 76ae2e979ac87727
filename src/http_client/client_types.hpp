#pragma once
// The values of the outgoing HTTP client: its settings, a request, the answer's head and the error.
// None of them carries a curl type, so the code that sends requests never sees curl.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/body_source.hpp"
#include "core/header_map.hpp"

namespace vireon::http_client {

struct ClientSettings {
  // Limit on establishing a connection (TCP and TLS); none: no limit of the client's own.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Limit on a whole exchange, from the start of sending until its body has been read completely,
  // redirects included; none: no limit.
  std::optional<std::chrono::milliseconds> overall_timeout;
  // A pooled connection that has been idle for longer is not used again.
  std::chrono::seconds idle_timeout{90};
  // Most idle connections the pool keeps. The pool is the client's own, so for a client that talks
  // to one host this is the cap per host; none: 256.
  std::optional<std::size_t> max_idle_per_host;
  bool follow_redirects = true;
  // Redirects followed in a row; one more fails the request.
  int max_redirects = 10;
  // Sent as `accept` when a request has none; none: no `accept` is added.
  std::optional<std::string> default_accept;
};

struct ClientRequest {
  // Not an aggregate on purpose: g++ 12 miscompiles a braced aggregate temporary written inside a
  // co_await expression (`co_await client.async_send({"GET", url})` would hand the client an
  // object that was never built). With constructors the braces call one of these.
  ClientRequest() = default;
  ClientRequest(std::string request_method, std::string request_url, std::vector<HeaderPair> request_headers = {},
                std::optional<std::string> request_body = std::nullopt,
                std::optional<std::chrono::milliseconds> request_head_timeout = std::nullopt)
      : method(std::move(request_method)),
        url(std::move(request_url)),
        headers(std::move(request_headers)),
        body(std::move(request_body)),
        head_timeout(request_head_timeout) {}

  // Sent verbatim: "GET", "POST", ... or any other token (an extension method; "get" stays "get").
  std::string method = "GET";
  // Absolute http:// or https:// URL, as a person may type it: blanks and other characters a URL
  // cannot hold are percent-encoded before it is sent (detail::normalize_url).
  std::string url;
  // Sent in this order; repeated names are all sent. `content-length` is left out (the client
  // computes it); a pair with an empty value is sent with an empty value.
  std::vector<HeaderPair> headers;
  // None: no body. HEAD never sends one.
  std::optional<std::string> body;
  // Limit on the wait for the answer's status and headers, counted from the start of sending.
  std::optional<std::chrono::milliseconds> head_timeout;
};

// The final answer (after redirects), delivered as soon as its status line and headers arrived.
struct ClientResponse {
  unsigned status = 0;
  HeaderMap headers;  // every value, in the order received, names in lower case
  std::string url;    // the URL that gave this answer
  // The body as it arrives. Reading is paused while nobody asks for the next chunk; destroying it
  // gives up the transfer (an unfinished connection is closed).
  std::unique_ptr<BodySource> body;
};

enum class ClientErrorKind {
  Builder,    // the request cannot be sent as given (URL, method, header); nothing was sent
  Connect,    // no connection could be made
  Timeout,    // a time limit elapsed
  Redirect,   // too many redirects, or an unusable redirect location
  Request,    // sending the request or receiving the answer failed
  Body,       // reading the answer's body failed
  Cancelled,  // the caller cancelled the operation
};

struct ClientError {
  ClientErrorKind kind = ClientErrorKind::Request;
  std::string url;     // empty when not known
  std::string detail;  // what failed, e.g. "connection refused"

  bool is_timeout() const noexcept { return kind == ClientErrorKind::Timeout; }
  // e.g. "error sending request for url (http://127.0.0.1:1/): connection refused"
  std::string text() const;
};

}  // namespace vireon::http_client
