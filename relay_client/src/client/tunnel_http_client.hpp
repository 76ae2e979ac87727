#pragma once
// The HTTP client through which the tunnel reaches the local server: the shared outgoing HTTP
// client with the tunnel's settings.
#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "client/local_http.hpp"
#include "http_client/client_types.hpp"

namespace vireon::relay_client {

// Connect time-out 5 s; idle pooled connections closed after 90 s; at most 10 idle connections per
// host; no overall time-out; `accept: */*` when a request has none; redirects not followed (they go
// back to the public caller unchanged).
http_client::ClientSettings tunnel_client_settings();

// Throws std::runtime_error when the client cannot be built.
std::shared_ptr<LocalHttpClient> make_tunnel_http_client(const boost::asio::any_io_executor& executor);

}  // namespace vireon::relay_client
