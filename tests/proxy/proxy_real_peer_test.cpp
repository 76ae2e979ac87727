// The proxy route in front of a real MCP server that nobody here wrote: the "everything" reference
// server from npm, over its Streamable HTTP transport on a loopback port.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/proxy/proxy_server.hpp"
#include "tests/proxy/test_client.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/proxy_target.hpp"

using namespace vireon;
using namespace vireon::testing;
using namespace std::chrono_literals;

namespace {

// The version is sent twice: in the initialize params, and as the mcp-protocol-version header on
// every call made after a session id has been stored.
constexpr const char* kProtocolVersion = "2025-06-18";

// SetUp starts the reference server and reads its port. Every JSON-RPC message then goes through
// proxy_, never straight to the server. session_id_ starts empty and only initialize() fills it,
// so each test calls initialize() before anything else.
class RealPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildOptions options;
    options.args = {"bash", VIREON_SERVE_EVERYTHING};
    server_ = std::make_unique<ChildProcess>(std::move(options));
    // Waits up to 30 seconds for the startup line. On timeout the server's stderr is printed with
    // the failure.
    ASSERT_TRUE(server_->wait_for_stdout("listening at http://127.0.0.1:", 30s)) << server_->stderr_text();
    std::smatch m;
    auto out = server_->stdout_text();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("listening at http://127\\.0\\.0\\.1:(\\d+)")));
    mcp_url_ = "http://127.0.0.1:" + m[1].str() + "/mcp";
  }

  // Builds one POST to the proxy with mcp_url_ as its target. When on_body is given, it is handed
  // to the client, which calls it with each body piece as it arrives.
  ClientReply rpc(const nlohmann::json& message, std::function<bool(const std::string&)> on_body = {}) {
    ClientCall call;
    call.target = proxy_target(mcp_url_);
    call.headers = {{"content-type", "application/json"}, {"accept", "application/json, text/event-stream"}};
    // Session headers are only added once initialize has stored an id, so the initialize request
    // itself is sent without them.
    if (!session_id_.empty()) {
      call.headers.push_back({"mcp-session-id", session_id_});
      call.headers.push_back({"mcp-protocol-version", kProtocolVersion});
    }
    call.body = message.dump();
    call.on_body = std::move(on_body);
    return exchange(proxy_.port(), call);
  }

  // The JSON-RPC messages of an event-stream body ("data:" lines).
  static std::vector<nlohmann::json> messages(const std::string& body) {
    // Only lines that start with "data: " are parsed, with those six prefix characters cut off.
    // "event:" lines and blank separators are skipped.
    std::vector<nlohmann::json> out;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("data: ")) out.push_back(nlohmann::json::parse(line.substr(6)));
    return out;
  }

  void initialize() {
    auto reply = rpc({{"jsonrpc", "2.0"},
                      {"id", 1},
                      {"method", "initialize"},
                      {"params",
                       {{"protocolVersion", kProtocolVersion},
                        {"capabilities", nlohmann::json::object()},
                        {"clientInfo", {{"name", "vireon-test"}, {"version", "1"}}}}}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    ASSERT_TRUE(reply.get("mcp-session-id"));
    session_id_ = *reply.get("mcp-session-id");
    // the server exposes several headers itself; the proxy exposes exactly the session id
    EXPECT_EQ(reply.all("access-control-expose-headers"), std::vector<std::string>{"mcp-session-id"});
    // The initialize answer is read as an event stream that must hold exactly one message: the
    // result for id 1.
    auto msgs = messages(reply.body);
    ASSERT_EQ(msgs.size(), 1u) << reply.body;
    EXPECT_EQ(msgs[0]["id"], 1);
    EXPECT_TRUE(msgs[0]["result"].contains("serverInfo"));

    // A notification carries no id, so the server is expected to accept it with 202 and send no
    // JSON-RPC reply.
    auto initialized = rpc({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    EXPECT_EQ(initialized.status, 202u);
  }

  // Captures log lines from "info" up. The stream-end events checked at the end of the progress
  // test are read from here.
  LogCapture logs_{"info"};
  std::unique_ptr<ChildProcess> server_;
  ProxyServer proxy_;
  std::string mcp_url_;
  std::string session_id_;
};

}  // namespace

TEST_F(RealPeerTest, InitializeAndListToolsThroughTheProxy) {
  initialize();
  auto reply = rpc({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
  ASSERT_EQ(reply.status, 200u);
  auto msgs = messages(reply.body);
  ASSERT_EQ(msgs.size(), 1u);
  std::vector<std::string> names;
  // Collects every tool name. The checks below only need echo and trigger-long-running-operation
  // to be present, in any order.
  for (const auto& tool : msgs[0]["result"]["tools"]) names.push_back(tool["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "trigger-long-running-operation"), names.end());

  auto echo = rpc({{"jsonrpc", "2.0"},
                   {"id", 3},
                   {"method", "tools/call"},
                   {"params", {{"name", "echo"}, {"arguments", {{"message", "h\xc3\xa9llo"}}}}}});
  ASSERT_EQ(echo.status, 200u);
  auto echoed = messages(echo.body);
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_NE(echoed[0]["result"]["content"][0]["text"].get<std::string>().find("h\xc3\xa9llo"), std::string::npos);
}

TEST_F(RealPeerTest, ToolCallEventsArriveAsTheServerSendsThem) {
  initialize();
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> pieces;
  // With a progress token, 3 steps over 1.5 s give a progress notification about every 0.5 s, then
  // the result. That makes the four messages counted below.
  auto reply = rpc({{"jsonrpc", "2.0"},
                    {"id", 4},
                    {"method", "tools/call"},
                    {"params",
                     {{"name", "trigger-long-running-operation"},
                      {"arguments", {{"duration", 1.5}, {"steps", 3}}},
                      {"_meta", {{"progressToken", "p-1"}}}}}},
                   [&](const std::string& piece) {
                     // Each piece is stamped with its arrival time, so the spacing between pieces
                     // can be checked after the call returns.
                     pieces.emplace_back(std::chrono::steady_clock::now(), piece);
                     return true;
                   });
  ASSERT_EQ(reply.status, 200u);
  EXPECT_TRUE(reply.chunked);
  EXPECT_TRUE(reply.complete);
  EXPECT_EQ(reply.get("content-type"), "text/event-stream");

  auto msgs = messages(reply.body);
  ASSERT_EQ(msgs.size(), 4u) << reply.body;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(msgs[i]["method"], "notifications/progress");
    // Progress values count 1, 2, 3 in order; msgs[3] is the final result.
    EXPECT_EQ(msgs[i]["params"]["progress"], i + 1);
  }
  EXPECT_EQ(msgs[3]["id"], 4);
  // The first progress event came through about a second before the server finished the stream.
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_NE(pieces.front().second.find("notifications/progress"), std::string::npos);
  // The 700 ms floor sits below the roughly one second between the first progress event and the
  // end of the stream. This leaves room for timing jitter while still failing if the proxy
  // buffered the whole answer.
  EXPECT_GE(pieces.back().first - pieces.front().first, 700ms);

  // initialize was answered with an event stream too: the tool call's stream is the second one
  auto streams = logs_.wait_for_count({"proxy: response stream ended"}, 2);
  ASSERT_EQ(streams.size(), 2u);
  const auto& ended = streams.back();
  EXPECT_EQ(field_of(ended, "end_reason"), "StreamEnded");
  // The logged byte count must equal the body size the client actually received.
  EXPECT_EQ(field_of(ended, "bytes"), std::to_string(reply.body.size()));
}
