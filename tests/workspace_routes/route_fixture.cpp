/*
 * Gives each workspace-route test a temporary HOME held by a ScopedHome from construction on.
 * serve() registers the tests, reports, run-results and profile routes on one router and starts a
 * TestServer on it. call() sends one request to that server.
 */
#include "tests/workspace_routes/route_fixture.hpp"

#include "profiles/routes.hpp"
#include "reports_api/routes.hpp"
#include "run_results_api/routes.hpp"
#include "tests_api/routes.hpp"

namespace vireon::workspace_testing {

RouteFixture::RouteFixture() : scoped_home_(std::make_unique<storage::testing::ScopedHome>(home_.path().string())) {}

void RouteFixture::serve(std::optional<std::filesystem::path> tests_override) {
  http::Router router;
  tests_api::register_tests_routes(router, std::move(tests_override));
  reports_api::register_reports_routes(router);
  run_results_api::register_run_results_routes(router);
  // Each serve() gets a fresh ProfileLock. The URL given here is the server_url of the seeded
  // default profile that the profile tests expect.
  profiles::register_profile_routes(router, profiles::ProfileLock{}, "https://demo.example/mcp");
  server_ = std::make_unique<testing::TestServer>(std::move(router), http::ServeOptions{}, 4);
}

void RouteFixture::make_data_dir_unusable() {
  // The empty file plain becomes HOME, so the data directory would have to live under a regular
  // file. The old ScopedHome is destroyed before the new one is made, so the two never overlap.
  storage::testing::write_text(home_.path() / "plain", "");
  scoped_home_.reset();
  scoped_home_ = std::make_unique<storage::testing::ScopedHome>((home_.path() / "plain").string());
}

testing::RawResponse RouteFixture::call(const std::string& method, const std::string& target,
                                        std::optional<std::string> body) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (body) headers.emplace_back("content-type", "application/json");
  auto res = testing::fetch(server_->port(), method, target, headers, body);
  EXPECT_TRUE(res) << method << " " << target;
  // When the fetch fails, the test is marked failed and an empty RawResponse comes back.
  return res ? *res : testing::RawResponse{};
}

}  // namespace vireon::workspace_testing
