#pragma once
// The sign-in and tunnel routes served in-process on an ephemeral port, wired to a stand-in cloud
// and a stand-in relay whose tokens are the cloud's, with helpers for the API calls tests make.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/cloud_route_deps.hpp"
#include "tests/tunnel/support/fetch.hpp"
#include "tests/tunnel/support/stopping_server.hpp"
#include "tools/cloud/standin_cloud.hpp"
#include "tools/relay/standin_relay.hpp"

namespace vireon::testing {

struct StackOptions {
  standin::ProjectSet projects = standin::ProjectSet::One;
  std::vector<standin::ScriptStep> relay_script{};      // played by the relay before it answers
  bool relay_refuses = false;                           // the relay accepts none of the cloud's tokens
  std::chrono::milliseconds relay_hold_after_close{0};  // standin::Options::hold_after_close
  std::vector<boost::asio::any_io_executor> workers{};  // server::CloudRouteDeps::workers
};

class CloudStack {
 public:
  CloudStack(Runtime& runtime, StackOptions options = {});
  CloudStack(const CloudStack&) = delete;
  CloudStack& operator=(const CloudStack&) = delete;

  standin::StandinCloud& cloud() { return *cloud_; }
  standin::StandinRelay& relay() { return *relay_; }
  server::CloudRouteDeps& deps() { return deps_; }
  std::uint16_t port() const { return server_->port(); }

  // Sign-in calls go to this base instead of the stand-in's (none: the stand-in's).
  void override_cloud_base(std::optional<std::string> base) { *base_override_ = std::move(base); }

  std::string api(const std::string& path) const;
  Fetched get(const std::string& path);
  Fetched post(const std::string& path, const std::string& json_body);
  // login, the code from the stand-in, verify; returns the request id.
  std::string sign_in(const std::string& email = "dev@example.test");
  // POST /api/tunnel/start with this MCP server URL and subdomain (none: not sent).
  Fetched start_tunnel(const std::string& mcp_url, std::optional<std::string> subdomain = std::nullopt);

 private:
  Runtime& runtime_;
  std::unique_ptr<standin::StandinCloud> cloud_;
  std::unique_ptr<standin::StandinRelay> relay_;
  std::shared_ptr<std::optional<std::string>> base_override_ = std::make_shared<std::optional<std::string>>();
  server::CloudRouteDeps deps_;
  StoppingServer server_;
};

}  // namespace vireon::testing
