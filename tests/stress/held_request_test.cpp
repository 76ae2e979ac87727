// An upstream that accepts proxied requests and never answers: those requests stay open (the
// program sets no time-out of its own) while everything else is answered at once, and when their
// browser gives up, each upstream request is let go.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "stress_support.hpp"
#include "tests/e2e/binary_fixture.hpp"
#include "tests/support/scripted_upstream.hpp"

using namespace std::chrono_literals;
using vireon::testing::BinaryTest;
using vireon::testing::Client;
using vireon::testing::RecordedRequest;
using vireon::testing::ScriptedReply;
using vireon::testing::ScriptedUpstream;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kRpc = R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})";

std::string raw_proxy_request(const std::string& upstream_url) {
  return "POST " + vireon::testing::proxy_target(upstream_url) +
         " HTTP/1.1\r\nHost: localhost:7777\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(kRpc.size()) + "\r\n\r\n" + kRpc;
}

// Whether data (or the end) arrives on the socket within the time.
bool readable_within(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

TEST_F(BinaryTest, UpstreamThatNeverAnswersHoldsOnlyItsOwnRequest) {
  ScriptedUpstream silent([](const RecordedRequest&) {
    ScriptedReply r;
    r.silent = true;
    return r;
  });
  ScriptedUpstream healthy([](const RecordedRequest&) {
    ScriptedReply r;
    r.headers = {{"content-type", "application/json"}};
    r.pieces = {R"({"jsonrpc":"2.0","id":1,"result":{}})"};
    return r;
  });
  auto child = start(options());
  const pid_t pid = child->pid();

  constexpr int kHeld = 4;
  std::vector<int> held;
  for (int i = 0; i < kHeld; ++i) {
    int fd = connect_7777();
    ASSERT_GE(fd, 0);
    const auto request = raw_proxy_request(silent.url("/mcp"));
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    held.push_back(fd);
  }
  for (int i = 0; i < 200 && silent.requests().size() < kHeld; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(silent.requests().size(), static_cast<std::size_t>(kHeld));

  // While those wait, everything else is answered at once.
  Client other;
  for (int round = 0; round < 20; ++round) {
    const auto t0 = Clock::now();
    EXPECT_EQ(other.send("GET", "/api/vireon/tests").status, 200u);
    EXPECT_EQ(other.send("POST", vireon::testing::proxy_target(healthy.url("/mcp")), kRpc).status, 200u);
    EXPECT_LT(Clock::now() - t0, 1s);
  }
  // The held requests stay open, without an answer (the program sets no time-out of its own).
  for (int fd : held) EXPECT_FALSE(readable_within(fd, 100ms));
  std::this_thread::sleep_for(1500ms);
  for (int fd : held) EXPECT_FALSE(readable_within(fd, 0ms));

  // The browser gives up: each upstream request is released, and no connection stays behind.
  for (int fd : held) ::close(fd);
  other.close();
  EXPECT_TRUE(silent.wait_released(kHeld, 10s)) << "released " << silent.released() << " of " << kHeld;
  vireon::testing::ProcessFigures f;
  for (int i = 0; i < 100; ++i) {
    f = vireon::testing::process_figures(pid, 7777, silent.port());
    if (f.fds.served == 0 && f.fds.to_upstream == 0) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(f.fds.served, 0);
  EXPECT_EQ(f.fds.to_upstream, 0) << "connections to the silent upstream left open";
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}
