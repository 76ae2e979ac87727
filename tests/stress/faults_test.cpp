// Faults around the real executable: an upstream that breaks off mid-stream, a cloud that
// answers too late, and a data directory that turns read-only or fills up between two saves. Each
// gives its defined answer, the program goes on serving, and no file is left damaged.
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stress_support.hpp"
#include "tests/e2e/binary_fixture.hpp"
#include "tests/support/scripted_upstream.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/cloud/standin_cloud.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using vireon::testing::Answer;
using vireon::testing::BinaryTest;
using vireon::testing::Client;
using vireon::testing::file_text;
using vireon::testing::RecordedRequest;
using vireon::testing::ScriptedReply;
using vireon::testing::ScriptedUpstream;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kRpc = R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})";

std::string field_in(const std::string& log, const std::string& message, const std::string& field) {
  auto at = log.find(message);
  if (at == std::string::npos) return {};
  auto line_end = log.find('\n', at);
  auto key = log.find(" " + field + "=", at);
  if (key == std::string::npos || key > line_end) return {};
  key += field.size() + 2;
  return log.substr(key, log.find_first_of(" \n", key) - key);
}

}  // namespace

TEST_F(BinaryTest, UpstreamBreakingOffMidStreamCutsTheAnswerAndIsLogged) {
  struct Case {
    const char* name;
    bool reset;  // a TCP reset; otherwise an orderly close before the last chunk
  } cases[] = {{"closed before the last chunk", false}, {"reset", true}};
  const std::string first = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n";
  for (const auto& c : cases) {
    ScriptedUpstream upstream([&](const RecordedRequest&) {
      ScriptedReply r;
      r.headers = {{"content-type", "text/event-stream"}};
      r.chunked = true;
      r.pieces = {first, first};
      r.pause = 100ms;
      r.cut_off = !c.reset;
      r.reset = c.reset;
      return r;
    });
    auto child = start(options());
    Client browser;
    Answer a = browser.send("POST", vireon::testing::proxy_target(upstream.url("/mcp")), kRpc);
    EXPECT_EQ(a.status, 200u) << c.name;
    EXPECT_TRUE(a.chunked) << c.name;
    EXPECT_FALSE(a.complete) << c.name << ": the browser's answer must end without its last chunk";
    EXPECT_EQ(a.body, first + first) << c.name;

    // The program goes on serving, on a new connection.
    Answer after = browser.send("GET", "/api/vireon/tests");
    EXPECT_EQ(after.status, 200u) << c.name;
    child->send_signal(SIGINT);
    EXPECT_EQ(child->wait_exit_code(20s), 0) << c.name;
    const auto log = child->stdout_text();
    EXPECT_EQ(field_in(log, "proxy: response stream ended", "end_reason"), "StreamErrored") << c.name << "\n" << log;
    EXPECT_EQ(field_in(log, "proxy: response stream ended", "bytes"), std::to_string(2 * first.size())) << c.name;
    EXPECT_NE(log.find("body: stream errored"), std::string::npos) << c.name;
  }
}

TEST_F(BinaryTest, CloudAnsweringPastTwentySecondsIsANetworkError) {
  vireon::standin::StandinCloud cloud;
  cloud.model().inject(vireon::standin::CloudRoute::Login, {.delay = 23s, .times = 1});
  auto opts = options();
  opts.env["MCP_VIREON_CLOUD_URL"] = cloud.base_url();
  auto child = start(std::move(opts));

  Answer login;
  const auto t0 = Clock::now();
  std::jthread signing_in([&] {
    Client c;
    login = c.send("POST", "/api/auth/login", R"({"email":"dev@example.com"})");
  });
  // Meanwhile (the cloud has the sign-in and holds it) the program answers everything else, the
  // sign-in state included.
  ASSERT_TRUE(
      vireon::testing::wait_until([&] { return cloud.model().calls(vireon::standin::CloudRoute::Login) == 1; }, 10s));
  Client other;
  for (int i = 0; i < 10; ++i) {
    const auto s0 = Clock::now();
    Answer status = other.send("GET", "/api/auth/status");
    EXPECT_EQ(status.status, 200u);
    EXPECT_EQ(status.body, R"({"email":null})");
    EXPECT_LT(Clock::now() - s0, 1s);
    std::this_thread::sleep_for(200ms);
  }
  signing_in.join();
  const auto waited = Clock::now() - t0;
  EXPECT_EQ(login.status, 502u) << login.body;
  EXPECT_TRUE(login.body.starts_with(R"({"error":"network error: )")) << login.body;
  EXPECT_GE(waited, 19s);
  EXPECT_LT(waited, 23s) << "the answer waited for the cloud instead of the 20-second limit";
  EXPECT_EQ(cloud.model().calls(vireon::standin::CloudRoute::Login), 1);
  // Nothing was written, and a sign-in started now goes through.
  EXPECT_FALSE(std::filesystem::exists(home() / ".mcp-vireon" / "config.json"));
  Answer again = other.send("POST", "/api/auth/login", R"({"email":"dev@example.com"})");
  EXPECT_EQ(again.status, 200u) << again.body;
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait_exit_code(20s), 0);
}

namespace {

class DataDirFaultTest : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs as the data directory (not running as root)";
    if (auto why = vireon::testing::private_mount_namespace(); !why.empty())
      GTEST_SKIP() << "cannot give the test a mount namespace of its own: " << why;
  }
};

json doc(const std::string& text, std::size_t pad) { return {{"name", text}, {"pad", std::string(pad, 'p')}}; }

}  // namespace

TEST_F(DataDirFaultTest, FailedSavesLeaveTheEarlierFilesWhole) {
  struct Case {
    const char* name;
    std::size_t tmpfs_bytes;
    std::size_t failing_pad;                                         // padding of the documents saved after the fault
    std::function<std::string(vireon::testing::TmpfsMount&)> fault;  // empty on success
    std::string error;
  } cases[] = {
      {"read-only", 4 << 20, 16, [](auto& m) { return m.make_read_only(); }, "Read-only file system (os error 30)"},
      {"full", 512 << 10, 1 << 20, [](auto&) { return std::string(); }, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = home() / ".mcp-vireon";
    vireon::testing::TmpfsMount mount(data, c.tmpfs_bytes);
    if (!mount.ok()) GTEST_SKIP() << mount.error();
    auto child = start(options());
    Client client;

    // The first saves.
    const auto first = doc("first", 1000);
    ASSERT_EQ(client.send("PUT", "/api/vireon/tests/first", first.dump()).status, 200u);
    ASSERT_EQ(client.send("PUT", "/api/vireon/run-results/r1", first.dump()).status, 200u);
    ASSERT_EQ(client.send("POST", "/api/vireon/profiles", json{{"name", "kept"}}.dump()).status, 200u);
    const auto test_file = file_text(data / "tests" / "first.json");
    const auto run_file = file_text(data / "run-results" / "r1.json");
    const auto profiles_file = file_text(data / "profiles.json");

    ASSERT_EQ(c.fault(mount), "");

    // Every save after the fault fails with the system's own error, and changes nothing.
    const std::string expected = json{{"error", c.error}}.dump();
    const auto second = doc("second", c.failing_pad);
    struct Save {
      const char* method;
      std::string path, body;
    } saves[] = {
        {"PUT", "/api/vireon/tests/first", second.dump()},
        {"PUT", "/api/vireon/tests/other", second.dump()},
        {"PUT", "/api/vireon/run-results/r1", second.dump()},
        {"POST", "/api/vireon/profiles", json{{"name", std::string(c.failing_pad, 'n')}}.dump()},
    };
    for (const auto& s : saves) {
      Answer a = client.send(s.method, s.path, s.body);
      EXPECT_EQ(a.status, 500u) << s.method << " " << s.path << ": " << a.body;
      EXPECT_EQ(a.body, expected) << s.method << " " << s.path;
    }
    EXPECT_EQ(file_text(data / "tests" / "first.json"), test_file);
    EXPECT_EQ(file_text(data / "run-results" / "r1.json"), run_file);
    EXPECT_EQ(file_text(data / "profiles.json"), profiles_file);
    EXPECT_FALSE(json::parse(profiles_file, nullptr, false).is_discarded());
    EXPECT_EQ(json::parse(client.send("GET", "/api/vireon/tests/first").body, nullptr, false), first);
    EXPECT_EQ(json::parse(client.send("GET", "/api/vireon/run-results/r1").body, nullptr, false), first);
    EXPECT_FALSE(std::filesystem::exists(data / "tests" / "other.json"));
    // No half-written temporary file is left behind.
    for (const char* dir : {".", "tests", "run-results"})
      for (const auto& e : std::filesystem::directory_iterator(data / dir))
        EXPECT_TRUE(e.is_directory() || e.path().extension() == ".json") << e.path();

    if (std::string(c.name) == "full") {
      // The failed saves gave their space back: a small save goes through again.
      EXPECT_EQ(client.send("PUT", "/api/vireon/tests/first", doc("third", 10).dump()).status, 200u);
      EXPECT_EQ(client.send("GET", "/api/vireon/profiles").status, 200u);
    } else {
      EXPECT_EQ(client.send("DELETE", "/api/vireon/tests/first").body, expected);
      EXPECT_EQ(client.send("GET", "/api/vireon/profiles").body, expected);
      EXPECT_EQ(file_text(data / "tests" / "first.json"), test_file);
    }
    client.close();
    child->send_signal(SIGINT);
    EXPECT_EQ(child->wait_exit_code(20s), 0);
  }
}
