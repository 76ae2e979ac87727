// End to end with real MCP peers: the official TypeScript SDK client (Streamable HTTP) talks to the
// reference server and to an OAuth-protected server of the tests' own through the public URL of the
// stand-in relay, after a sign-in at the stand-in cloud and a tunnel start through the routes, while
// a subscriber follows /api/tunnel/events.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "tests/support/child_process.hpp"
#include "tests/tunnel/support/cloud_stack.hpp"
#include "tests/tunnel/support/event_collector.hpp"
#include "tests/tunnel/support/home_dir.hpp"

namespace vireon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string js(const std::string& file) { return std::string(VIREON_TUNNEL_JS_DIR) + "/" + file; }

// A node peer that prints "listening at http://127.0.0.1:N"; its origin.
std::string wait_for_origin(testing::ChildProcess& peer) {
  EXPECT_TRUE(peer.wait_for_stdout("listening at http://127.0.0.1:", 30s)) << peer.stderr_text();
  std::smatch m;
  const auto out = peer.stdout_text();
  if (!std::regex_search(out, m, std::regex("listening at (http://127\\.0\\.0\\.1:[0-9]+)"))) return "";
  return m[1];
}

// The JSON lines the SDK driver printed, by step.
std::map<std::string, json> steps_of(const std::string& out) {
  std::map<std::string, json> steps;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto v = json::parse(line, nullptr, false);
    if (v.is_object() && v.contains("step")) steps[v["step"].get<std::string>()] = v;
  }
  return steps;
}

testing::ChildOptions node(std::vector<std::string> args) {
  testing::ChildOptions o;
  o.args = {"node"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.working_dir = VIREON_TUNNEL_JS_DIR;
  o.env["NO_COLOR"] = "1";
  return o;
}

// The request events whose body preview holds a JSON-RPC method, and whether each was answered.
std::map<std::string, bool> answered_methods(const std::vector<json>& events) {
  std::map<std::string, std::string> method_of_id;
  std::map<std::string, bool> out;
  for (const auto& e : events) {
    if (e["type"] == "tunnel_request") {
      auto body = json::parse(e["body_preview"].get<std::string>(), nullptr, false);
      if (body.is_object() && body.contains("method")) {
        method_of_id[e["id"]] = body["method"];
        out.try_emplace(body["method"], false);
      }
    } else if (auto it = method_of_id.find(e["id"]); it != method_of_id.end()) {
      out[it->second] = true;
    }
  }
  return out;
}

class SdkEndToEnd : public ::testing::Test {
 protected:
  testing::HomeDir home;
  testing::Runtime runtime;
  testing::CloudStack stack{runtime};

  std::string start(const std::string& mcp_url, const std::string& subdomain) {
    stack.sign_in();
    auto started = stack.start_tunnel(mcp_url, subdomain);
    EXPECT_EQ(started.status, 200u) << started.body;
    return json::parse(started.body).value("url", "");
  }
};

TEST_F(SdkEndToEnd, TheReferenceServerThroughThePublicUrlWithLiveEvents) {
  testing::ChildOptions options;
  options.args = {js("serve_everything.sh")};
  testing::ChildProcess server(options);
  const auto origin = wait_for_origin(server);
  ASSERT_FALSE(origin.empty());
  const auto public_url = start(origin + "/mcp", "everything");
  ASSERT_EQ(public_url, stack.relay().public_url("everything"));

  testing::EventCollector events(stack.port());
  ASSERT_TRUE(events.subscribed()) << events.raw();
  testing::ChildProcess client(node({js("sdk_client.mjs"), "everything", public_url}));
  ASSERT_EQ(client.wait_exit_code(120s), 0) << client.stdout_text() << client.stderr_text();

  auto steps = steps_of(client.stdout_text());
  EXPECT_EQ(steps["initialize"]["server"], "mcp-servers/everything");
  EXPECT_FALSE(steps["initialize"]["session"].is_null());
  const auto names = steps["tools"]["names"];
  EXPECT_NE(std::find(names.begin(), names.end(), "trigger-long-running-operation"), names.end());
  EXPECT_EQ(steps["call"]["progress"], json::array({1, 2, 3}));
  EXPECT_EQ(steps["call"]["text"], "Long running operation completed. Duration: 1 seconds, Steps: 3.");
  for (const auto& url : steps["fetched"]["urls"]) EXPECT_TRUE(url.get<std::string>().starts_with(public_url)) << url;

  EXPECT_TRUE(events.wait_for([](const std::vector<json>& seen) {
    auto methods = answered_methods(seen);
    return methods["initialize"] && methods["tools/list"] && methods["tools/call"];
  })) << events.raw();
  // The streamed tool call's response event carries the progress notifications it streamed.
  bool progress_seen = false;
  for (const auto& e : events.events())
    if (e["type"] == "tunnel_response" &&
        e["body_preview"].get<std::string>().find("notifications/progress") != std::string::npos)
      progress_seen = true;
  EXPECT_TRUE(progress_seen) << events.raw();
}

TEST_F(SdkEndToEnd, TheSdkSeesThePublicOriginThroughOutTheOAuthSignIn) {
  testing::ChildProcess upstream(node({js("oauth_upstream.mjs")}));
  const auto origin = wait_for_origin(upstream);
  ASSERT_FALSE(origin.empty());
  const auto public_url = start(origin + "/mcp", "secure");
  const auto public_origin = public_url.substr(0, public_url.find('/', 8));

  testing::ChildProcess client(node({js("sdk_client.mjs"), "oauth", public_url}));
  ASSERT_EQ(client.wait_exit_code(120s), 0) << client.stdout_text() << client.stderr_text();
  auto steps = steps_of(client.stdout_text());
  const auto authorize = steps["authorize"]["url"].get<std::string>();
  EXPECT_TRUE(authorize.starts_with(public_origin + "/oauth/authorize?")) << authorize;
  EXPECT_EQ(authorize.find(origin), std::string::npos) << authorize;
  EXPECT_TRUE(steps["approval"]["redirect_to"].get<std::string>().starts_with("http://127.0.0.1:9/callback?code="));
  EXPECT_EQ(steps["call"]["text"], "authorized");
  for (const auto& url : steps["fetched"]["urls"])
    EXPECT_TRUE(url.get<std::string>().starts_with(public_origin + "/")) << url;
  // Discovery, registration and the token exchange all reached the server through the tunnel.
  const auto seen = upstream.stdout_text();
  for (const char* line :
       {"seen GET /.well-known/oauth-protected-resource", "seen GET /.well-known/oauth-authorization-server",
        "seen POST /oauth/register", "seen POST /oauth/token"})
    EXPECT_NE(seen.find(line), std::string::npos) << line << "\n" << seen;
}

}  // namespace
}  // namespace vireon
