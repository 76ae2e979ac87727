#include "app/build_router.hpp"

#include "assets/asset_lookup.hpp"
#include "cloud/cloud_base_url.hpp"
#include "core/builtin_settings.hpp"
#include "profiles/routes.hpp"
#include "proxy/mcp_proxy.hpp"
#include "reports_api/routes.hpp"
#include "run_results_api/routes.hpp"
#include "server/cloud_routes.hpp"
#include "server/local_guard.hpp"
#include "tests_api/routes.hpp"

namespace vireon::app {

namespace asio = boost::asio;

RouterSettings builtin_router_settings() {
  return RouterSettings{cloud::cloud_base_url, std::string(builtin::kRelayUrl), builtin::kListenPort, {}};
}

http::Router build_router(AppState state, const RouterSettings& settings) {
  http::Router router;
  // Rows of the route table, in order.
  proxy::register_mcp_proxy_route(router);
  server::register_cloud_routes(
      router, server::CloudRouteDeps{state.config, state.tunnel, state.events, settings.cloud_base_url,
                                     settings.relay_url, settings.workers});
  tests_api::register_tests_routes(router, state.tests_dir_override);
  reports_api::register_reports_routes(router);
  run_results_api::register_run_results_routes(router);
  profiles::register_profile_routes(router, profiles::ProfileLock{});
  router.fallback([](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto answer = assets::ui_fallback(ctx.request().target);
    co_return http::Response::bytes(static_cast<std::uint16_t>(answer.status), answer.content_type,
                                    std::string(answer.body));
  });
  router.body_limit(http::kDefaultBodyLimit);
  server::add_server_layers(router, settings.port);
  return router;
}

}  // namespace vireon::app
