/*
 * Registers the eight sign-in and tunnel endpoints on the router, each as a lambda that captures a
 * CloudRouteDeps by value and forwards only the parts its handler takes.
 */
#include "server/cloud_routes.hpp"

#include "server/auth_routes.hpp"
#include "server/tunnel_routes.hpp"

namespace vireon::server {

void register_cloud_routes(http::Router& router, const CloudRouteDeps& deps) {
  // Each handler keeps its own copy of the shared handles; the router keeps the handlers.
  router.get("/api/auth/status", [deps](http::RequestContext&) { return get_auth_status(deps.config); });
  // The URL function itself is passed rather than its result, so each request reads the base URL
  // current at that time.
  router.post("/api/auth/login",
              [deps](http::RequestContext& ctx) { return post_auth_login(ctx, deps.cloud_base_url); });
  router.post("/api/auth/verify",
              [deps](http::RequestContext& ctx) { return post_auth_verify(ctx, deps.config, deps.cloud_base_url); });
  router.post("/api/auth/logout", [deps](http::RequestContext&) { return post_auth_logout(deps.config); });
  router.get("/api/tunnel/status", [deps](http::RequestContext&) { return get_tunnel_status(deps.tunnel); });
  // Tunnel start is the one handler given the whole deps, because start_tunnel needs the config
  // and tunnel locks, the event sender, the relay URL and the workers together.
  router.post("/api/tunnel/start", [deps](http::RequestContext& ctx) { return post_tunnel_start(ctx, deps); });
  router.get("/api/tunnel/events", [deps](http::RequestContext&) { return get_tunnel_events(deps.events); });
  router.get("/api/tunnel/endpoints",
             [deps](http::RequestContext& ctx) { return get_tunnel_endpoints(ctx, deps.config); });
}

}  // namespace vireon::server
