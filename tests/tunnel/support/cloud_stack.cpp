/*
 * Builds the cloud routes on their own server. Requests are routed through CloudRouteDeps to a
 * StandinCloud and to a StandinRelay that, unless told to refuse, accepts the cloud's project
 * tunnel tokens. The helpers post JSON to those routes through runtime_. Member order matters:
 * cloud_ is built before relay_ because relay_options reads the cloud's tokens, and base_override_
 * exists before deps_ copies it into the base-URL callback.
 */
#include "tests/tunnel/support/cloud_stack.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/cloud_routes.hpp"

namespace vireon::testing {

using nlohmann::json;

namespace {

// With relay_refuses, the relay's accepted tokens become one fixed string instead of the cloud's
// project tunnel tokens.
standin::Options relay_options(const StackOptions& options, standin::StandinCloud& cloud) {
  standin::Options out;
  out.tokens =
      options.relay_refuses ? std::vector<std::string>{"something-else"} : cloud.model().project_tunnel_tokens();
  out.before_answer = options.relay_script;
  out.hold_after_close = options.relay_hold_after_close;
  return out;
}

}  // namespace

CloudStack::CloudStack(Runtime& runtime, StackOptions options)
    : runtime_(runtime),
      cloud_(std::make_unique<standin::StandinCloud>(standin::CloudOptions{.projects = options.projects})),
      relay_(std::make_unique<standin::StandinRelay>(relay_options(options, *cloud_))),
      deps_{server::ConfigLock{},
            tunnel::TunnelLock{},
            tunnel::EventSender{256},
            [base = cloud_->base_url(), override = base_override_] { return override->value_or(base); },
            relay_->relay_url(),
            options.workers} {
  // Routes are registered only after deps_ is complete, and the server starts last.
  http::Router router;
  server::register_cloud_routes(router, deps_);
  server_ = make_stopping_server(std::move(router));
}

std::string CloudStack::api(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
}

Fetched CloudStack::get(const std::string& path) { return fetch_url(runtime_, "GET", api(path)); }

Fetched CloudStack::post(const std::string& path, const std::string& json_body) {
  return post_json(runtime_, api(path), json_body);
}

// login returns a request_id, the code for it is read from the cloud's model, and verify is
// posted. A missing code is sent as "" and verify's status check reports it.
std::string CloudStack::sign_in(const std::string& email) {
  auto login = post("/api/auth/login", json{{"email", email}}.dump());
  EXPECT_EQ(login.status, 200u) << login.body;
  const auto request_id = json::parse(login.body).at("request_id").get<std::string>();
  const auto code = cloud_->model().code_for(request_id);
  auto verify = post("/api/auth/verify", json{{"request_id", request_id}, {"code", code.value_or("")}}.dump());
  EXPECT_EQ(verify.status, 200u) << verify.body;
  return request_id;
}

Fetched CloudStack::start_tunnel(const std::string& mcp_url, std::optional<std::string> subdomain) {
  json body{{"mcp_url", mcp_url}};
  // Without a subdomain the key is left out of the JSON entirely.
  if (subdomain) body["subdomain"] = *subdomain;
  return post("/api/tunnel/start", body.dump());
}

}  // namespace vireon::testing
