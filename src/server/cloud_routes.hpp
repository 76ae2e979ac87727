#pragma once
// The sign-in and tunnel routes, registered in this order:
//   GET /api/auth/status, POST /api/auth/login, POST /api/auth/verify, POST /api/auth/logout,
//   GET /api/tunnel/status, POST /api/tunnel/start, GET /api/tunnel/events, GET /api/tunnel/endpoints
#include "http/router.hpp"
#include "server/cloud_route_deps.hpp"

namespace vireon::server {

void register_cloud_routes(http::Router& router, const CloudRouteDeps& deps);

}  // namespace vireon::server
