#pragma once
// The forwarder's HTTP client: one for the whole program (per execution context), built on first
// use and shared by every forwarder: idle pooled connections closed after 90 seconds, no connect or
// overall time-out, and redirects passed back to the caller rather than followed.
#include <boost/asio/any_io_executor.hpp>

#include "http_client/http_client.hpp"

namespace vireon::tunnel {

// Throws when the client cannot be built (the request being served is then abandoned).
const http_client::HttpClient& forwarder_http_client(const boost::asio::any_io_executor& executor);

}  // namespace vireon::tunnel
