// The relay's WebSocket goes away in the middle of a tunnelled answer: the program logs the
// disconnection, lets go of the MCP server's stream, keeps its tunnel state and config.json whole,
// and goes on serving. Runs the test build that takes the stand-in relay's address from its command
// line, signed in through the stand-in cloud.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stress_support.hpp"
#include "tests/e2e/binary_fixture.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/scripted_upstream.hpp"
#include "tools/cloud/standin_cloud.hpp"
#include "tools/relay/standin_relay.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using vireon::testing::Answer;
using vireon::testing::BinaryTest;
using vireon::testing::Client;
using vireon::testing::RecordedRequest;
using vireon::testing::ScriptedReply;
using vireon::testing::ScriptedUpstream;

namespace {

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Reads what arrives until `needle` has been seen `times` times, the peer closes, or the time is up.
std::string read_until(int fd, const std::string& needle, std::size_t times, std::chrono::milliseconds timeout,
                       bool* closed) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  *closed = false;
  while (count_of(got, needle) < times) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      *closed = true;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

TEST_F(BinaryTest, RelayDroppingTheWebSocketMidAnswerReleasesTheStream) {
  vireon::standin::StandinCloud cloud;
  vireon::standin::Options relay_options;
  relay_options.tokens = cloud.model().project_tunnel_tokens();
  vireon::standin::StandinRelay relay(relay_options);
  const std::string tick = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n";
  ScriptedUpstream mcp([&](const RecordedRequest&) {
    ScriptedReply r;
    r.headers = {{"content-type", "text/event-stream"}};
    r.chunked = true;
    r.pieces = {tick};
    r.pause = 50ms;
    r.endless = true;
    return r;
  });

  auto opts = options({"--relay-url", relay.relay_url()});
  opts.args[0] = VIREON_LOCAL_RELAY_BINARY;
  opts.env["MCP_VIREON_CLOUD_URL"] = cloud.base_url();
  auto child = start(std::move(opts));
  Client client;

  // Sign in and open the tunnel.
  auto login =
      json::parse(client.send("POST", "/api/auth/login", R"({"email":"dev@example.com"})").body, nullptr, false);
  ASSERT_TRUE(login.contains("request_id")) << login;
  const std::string request_id = login["request_id"];
  auto code = cloud.model().code_for(request_id);
  ASSERT_TRUE(code);
  ASSERT_EQ(client.send("POST", "/api/auth/verify", json{{"request_id", request_id}, {"code", *code}}.dump()).status,
            200u);
  Answer started =
      client.send("POST", "/api/tunnel/start", json{{"mcp_url", mcp.url("/mcp")}, {"subdomain", "alpha"}}.dump());
  ASSERT_EQ(started.status, 200u) << started.body;

  // A public client's request, answered as an endless event stream through the tunnel.
  int pub = vireon::testing::connect_loopback(relay.public_port());
  ASSERT_GE(pub, 0);
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})";
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: alpha.localhost:" + std::to_string(relay.public_port()) +
                              "\r\nContent-Type: application/json\r\nAccept: text/event-stream\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(::send(pub, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  bool closed = false;
  auto seen = read_until(pub, tick, 3, 10s, &closed);
  ASSERT_TRUE(seen.starts_with("HTTP/1.1 200 ")) << seen;
  ASSERT_EQ(count_of(seen, tick), 3u) << "the stream does not come through the tunnel:\n" << seen;
  ASSERT_FALSE(closed);

  // The relay drops the WebSocket without a close frame while the answer is still streaming.
  ASSERT_TRUE(relay.drop("alpha"));
  EXPECT_TRUE(child->wait_for_stdout("tunnel disconnected", 10s)) << child->stdout_text();
  // The tunnelled request stops at its next send and gives up the local answer, so the MCP server's
  // stream is released.
  EXPECT_TRUE(mcp.wait_released(1, 10s)) << "the MCP server's stream was not released";
  // The relay ends the public answer it can no longer complete.
  read_until(pub, "\r\n0\r\n\r\n", 1, 5s, &closed);
  EXPECT_TRUE(closed) << "the public client's answer did not end";
  ::close(pub);

  // The program goes on serving; the tunnel still shows as started, and config.json is whole.
  Answer status = client.send("GET", "/api/tunnel/status");
  EXPECT_EQ(status.status, 200u);
  auto tunnel = json::parse(status.body, nullptr, false);
  EXPECT_EQ(tunnel.value("active", false), true) << status.body;
  EXPECT_EQ(client.send("GET", "/api/vireon/tests").status, 200u);
  const auto text = vireon::testing::file_text(home() / ".mcp-vireon" / "config.json");
  auto config = json::parse(text, nullptr, false);
  ASSERT_FALSE(config.is_discarded()) << text;
  EXPECT_EQ(config["auth"].value("email", ""), "dev@example.com");
  EXPECT_FALSE(config["auth"].value("tunnel_token", "").empty()) << text;
  EXPECT_EQ(config["tunnel"].value("last_subdomain", ""), "alpha");

  client.close();
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0) << child->stdout_text();
}
