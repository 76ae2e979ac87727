#pragma once
// The proxy's one shared outgoing HTTP client, built on first use.
#include <boost/asio/any_io_executor.hpp>

#include "http_client/http_client.hpp"
#include "http_client/lazy_client.hpp"

namespace vireon::proxy {

// The client's settings: idle pooled connections closed after 90 s; everything else the client's
// default (no connect or overall time-out, redirects followed at most 10 in a row, HTTP/1.1, TLS
// checked against the system roots, no `accept-encoding`, no default `accept`).
http_client::ClientSettings proxy_client_settings();

// What the proxy keeps between requests: the shared client (and with it its connection pool).
struct ProxyState {
  http_client::LazyClient client{proxy_client_settings()};
};

// The shared client, built with the executor by the first caller (concurrent first callers build it
// once). Throws when building fails; the request being served is then abandoned, and the next
// request tries again.
const http_client::HttpClient& proxy_http_client(ProxyState& state, const boost::asio::any_io_executor& executor);

}  // namespace vireon::proxy
