#pragma once
// Protection of the local server against other web sites: any page the user visits can make the
// browser send requests to 127.0.0.1, and a DNS-rebinding host name can even read the answers.
// Every request must name the server itself in `Host` (localhost or 127.0.0.1 with the server's
// own port); requests to /api/ that carry an `Origin` must come from the server's own origin.
// Requests without `Origin` (same-origin GETs, non-browser clients) are unaffected.
#include <cstdint>
#include <optional>
#include <string>

#include "http/request.hpp"
#include "http/router.hpp"

namespace vireon::server {

// Why the request is refused, or nullopt when it may pass.
std::optional<std::string> local_refusal(const http::Request& request, std::uint16_t port);

// A layer answering a refused request 403 with {"error": why}.
http::Layer local_guard_layer(std::uint16_t port);

// The server's layers in their order: the guard, then the request tracing outermost (so refusals
// are traced and logged like any 4xx). Call after every route and the fallback are added.
void add_server_layers(http::Router& router, std::uint16_t port);

}  // namespace vireon::server
