#pragma once
// The forwarder's HTTP client: one for the whole program (per execution context), built on first
// use and shared by every forwarder. Settings as the proxy's: idle pooled connections closed after
// 90 seconds, no connect or overall time-out, redirects followed up to 10.
#include <boost/asio/any_io_executor.hpp>

#include "http_client/http_client.hpp"

namespace vireon::tunnel {

// Throws when the client cannot be built (the request being served is then abandoned).
const http_client::HttpClient& forwarder_http_client(const boost::asio::any_io_executor& executor);

}  // namespace vireon::tunnel
