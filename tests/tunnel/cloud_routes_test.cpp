// The sign-in and tunnel routes in-process, against the stand-in cloud and the stand-in relay.
#include "server/cloud_routes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "storage/config.hpp"
#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/tunnel/support/cloud_stack.hpp"
#include "tests/tunnel/support/fetch.hpp"
#include "tests/tunnel/support/home_dir.hpp"
#include "tests/tunnel/support/listening_ports.hpp"

namespace vireon::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using standin::CloudRoute;
using testing::Fetched;

// An MCP server stand-in for tunnelled requests: answers every request with a small JSON-RPC result.
http::Router echo_router() {
  http::Router router;
  // The body is awaited and discarded. The result echoes the request target, which lets tests see
  // the path the forwarder sent upstream, e.g. /x?y=1 arriving as /mcp/x?y=1.
  router.fallback([](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto body = co_await ctx.read_body();
    co_return http::Response::bytes(200, "application/json",
                                    R"({"jsonrpc":"2.0","id":1,"result":{"path":")" + ctx.request().target + R"("}})");
  });
  return router;
}

// The home, runtime and upstream members are built in declaration order before SetUp creates the
// stack. The stack is declared last, so it is destroyed first, before the runtime it was built on.
class CloudRoutesTest : public ::testing::Test {
 protected:
  testing::HomeDir home;
  testing::Runtime runtime;
  testing::TestServer upstream{echo_router()};
  std::unique_ptr<testing::CloudStack> stack;

  void SetUp() override { start({}); }
  // Resetting before building destroys the old stack first, so two stacks never exist at once.
  // Tests call this again to rebuild with other options.
  void start(const testing::StackOptions& options) {
    stack.reset();
    stack = std::make_unique<testing::CloudStack>(runtime, options);
  }

  standin::CloudModel& model() { return stack->cloud().model(); }
  standin::StandinRelay& relay() { return stack->relay(); }
  std::string api(const std::string& path) const { return stack->api(path); }
  // The tunnel forwards to this address: the upstream echo server on loopback, with path /mcp.
  std::string mcp_url() const { return "http://127.0.0.1:" + std::to_string(upstream.port()) + "/mcp"; }
  Fetched get(const std::string& path) { return stack->get(path); }
  Fetched post(const std::string& path, const std::string& body) { return stack->post(path, body); }
  Fetched start_tunnel(const std::string& body) { return post("/api/tunnel/start", body); }
  std::string sign_in(const std::string& email = "dev@example.test") { return stack->sign_in(email); }

  // Gives nothing while no config file exists, so a test can assert that a failed step wrote
  // nothing to disk.
  std::optional<storage::Config> config_file() {
    if (!std::filesystem::exists(home.config_file())) return std::nullopt;
    return storage::parse_config(vireon::testing::file_text(home.config_file()));
  }

  // Throws, and so fails the test, if the body is not JSON or lacks a string error member.
  static std::string error_of(const Fetched& f) { return json::parse(f.body).at("error").get<std::string>(); }
};

// ---- sign-in ----

TEST_F(CloudRoutesTest, SignInSignOut) {
  // Signed out, the status reports a null email rather than omitting the member.
  EXPECT_EQ(get("/api/auth/status").body, R"({"email":null})");
  // The unknown member extra is ignored, and the answer carries only the request id.
  auto login = post("/api/auth/login", R"({"email":"dev@example.test","extra":1})");
  ASSERT_EQ(login.status, 200u);
  const auto request_id = json::parse(login.body).at("request_id").get<std::string>();
  EXPECT_EQ(login.body, R"({"request_id":")" + request_id + R"("})");

  // A wrong code is refused with 401 and nothing is written to disk.
  auto wrong = post("/api/auth/verify", json{{"request_id", request_id}, {"code", "nope"}}.dump());
  EXPECT_EQ(wrong.status, 401u);
  EXPECT_EQ(wrong.body, R"({"error":"invalid code"})");
  EXPECT_FALSE(config_file());

  // The code the model issued for this request id completes the sign-in.
  auto verify =
      post("/api/auth/verify", json{{"request_id", request_id}, {"code", *model().code_for(request_id)}}.dump());
  ASSERT_EQ(verify.status, 200u);
  EXPECT_EQ(verify.body, R"({"email":"dev@example.test"})");
  auto saved = config_file();
  ASSERT_TRUE(saved && saved->auth);
  EXPECT_EQ(saved->auth->email, "dev@example.test");
  // Verification saves the email and the cloud base URL but no tunnel token; a token appears only
  // once a tunnel starts.
  EXPECT_EQ(saved->auth->cloud_url, stack->cloud().base_url());
  EXPECT_FALSE(saved->auth->tunnel_token);
  EXPECT_EQ(get("/api/auth/status").body, R"({"email":"dev@example.test"})");

  // Sign-out answers 204 with an empty body and clears auth from the config while keeping the
  // file. Repeating it while signed out is still 204.
  auto logout = post("/api/auth/logout", "");
  EXPECT_EQ(logout.status, 204u);
  EXPECT_EQ(logout.body, "");
  EXPECT_EQ(get("/api/auth/status").body, R"({"email":null})");
  saved = config_file();
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->auth);
  EXPECT_EQ(post("/api/auth/logout", "").status, 204u);
}

TEST_F(CloudRoutesTest, BodiesTheFrameworkRefusesNeverReachTheCloud) {
  struct Case {
    const char* what;
    std::vector<HeaderPair> headers;
    std::string body;
    unsigned status;
  };
  // The request parsing refuses each body before the handler runs. It gives 422 for valid JSON of
  // the wrong shape, 400 for bytes after a NUL, a leading BOM, a lone surrogate escape or a number
  // beyond double range, and 415 without a content type. All answers are plain text.
  const Case cases[] = {
      {"no email", {{"content-type", "application/json"}}, "{}", 422},
      {"not an object", {{"content-type", "application/json"}}, "5", 422},
      {"not JSON", {{"content-type", "application/json"}}, "{", 400},
      {"text after a NUL byte",
       {{"content-type", "application/json"}},
       std::string(R"({"email":"a"})") + '\0' + "junk",
       400},
      {"byte-order mark",
       {{"content-type", "application/json"}},
       "\xEF\xBB\xBF"
       R"({"email":"a"})",
       400},
      {"email beyond a text", {{"content-type", "application/json"}}, R"({"email":"\ud800"})", 400},
      {"email beyond a number", {{"content-type", "application/json"}}, R"({"email":1e400})", 400},
      {"no content type", {}, R"({"email":"a"})", 415},
  };
  for (const auto& c : cases) {
    auto res = testing::fetch_url(runtime, "POST", api("/api/auth/login"), c.headers, c.body);
    EXPECT_EQ(res.status, c.status) << c.what;
    EXPECT_EQ(res.headers.get("content-type"), "text/plain; charset=utf-8") << c.what;
  }
  // The 422 message names the request struct the body failed to match.
  EXPECT_NE(testing::post_json(runtime, api("/api/auth/verify"), "[1]").body.find("struct VerifyReq"),
            std::string::npos);
  EXPECT_NE(testing::post_json(runtime, api("/api/auth/login"), "5").body.find("struct LoginReq"), std::string::npos);
  // No refused body led to a cloud call.
  EXPECT_EQ(model().calls(CloudRoute::Login), 0);
  EXPECT_EQ(model().calls(CloudRoute::Verify), 0);
}

TEST_F(CloudRoutesTest, UnknownMembersAreSkippedWhateverTheirValue) {
  // Unknown members are skipped without converting their values. Numbers and escapes that fail as
  // known members therefore pass both in the request and in the cloud's reply.
  for (std::string v : {"1e400", "-1e999", R"("\ud800")", R"({"\udc00":[1e309]})"}) {
    // The cloud's reply is replaced with a valid request_id plus an unknown member x that carries
    // the same value.
    model().inject(CloudRoute::Login, {.malformed = R"({"request_id":"r","x":)" + v + "}"});
    auto res = post("/api/auth/login", R"({"x":)" + v + R"(,"email":"a@b"})");
    EXPECT_EQ(res.status, 200u) << v << ": " << res.body;
    EXPECT_EQ(res.body, R"({"request_id":"r"})") << v;
  }
  model().clear_failures();
  // Each of the four values reached the cloud exactly once.
  EXPECT_EQ(model().calls(CloudRoute::Login), 4);
}

TEST_F(CloudRoutesTest, CloudFailuresReachTheBrowser) {
  struct Case {
    const char* what;
    standin::CloudFailure failure;
    unsigned status;
    std::string error_start;
  };
  // A non-200 cloud answer passes through with its status, and its body becomes the error, even
  // when empty. A 200 that does not parse as the expected record becomes 502 with a message
  // starting `network error: `.
  const Case cases[] = {
      {"refused with 503", {.status = 503, .body = "down"}, 503, "down"},
      {"refused with 404", {.status = 404, .body = "no such thing"}, 404, "no such thing"},
      {"refused with an empty body", {.status = 500, .body = ""}, 500, ""},
      {"a 200 that is not the record", {.malformed = R"({"request_id":5})"}, 502, "network error: "},
      {"a 200 with text after a NUL byte",
       {.malformed = std::string(R"({"request_id":"a"})") + '\0' + "garbage{{{"},
       502,
       "network error: "},
  };
  for (const auto& c : cases) {
    model().inject(CloudRoute::Login, c.failure);
    auto res = post("/api/auth/login", R"({"email":"a@b"})");
    EXPECT_EQ(res.status, c.status) << c.what;
    // Cloud failures are answered as JSON, unlike the framework's plain-text refusals.
    EXPECT_EQ(res.headers.get("content-type"), "application/json") << c.what;
    EXPECT_TRUE(error_of(res).starts_with(c.error_start)) << c.what << ": " << res.body;
    // starts_with an empty prefix always holds, so the empty-body case is also checked for an
    // exactly empty error.
    if (c.error_start.empty()) {
      EXPECT_EQ(error_of(res), "") << c.what;
    }
  }
  model().clear_failures();
  // An empty base URL and an address that cannot be reached both fail before any response arrives,
  // and are also reported as 502 network errors.
  for (std::string base : {"", "http://127.0.0.1:1"}) {
    stack->override_cloud_base(base);
    auto res = post("/api/auth/login", R"({"email":"a@b"})");
    EXPECT_EQ(res.status, 502u) << base;
    EXPECT_TRUE(error_of(res).starts_with("network error: ")) << base;
  }
}

TEST_F(CloudRoutesTest, VerifyKeepsTheBaseUrlAsGivenAndDropsTheCachedToken) {
  // The base URL gets a trailing slash, which verification stores as given without normalising.
  stack->override_cloud_base(stack->cloud().base_url() + "/");
  sign_in();
  ASSERT_EQ(start_tunnel(json{{"mcp_url", mcp_url()}, {"subdomain", "alpha"}}.dump()).status, 200u);
  EXPECT_EQ(config_file()->auth->cloud_url, stack->cloud().base_url() + "/");
  // Starting a tunnel caches the token the cloud issued in the saved config.
  EXPECT_EQ(config_file()->auth->tunnel_token, "vtt_alpha_standin");
  // Signing in as another user replaces the email and drops the cached token, but the saved tunnel
  // subdomain is kept.
  sign_in("other@example.test");
  auto saved = config_file();
  EXPECT_EQ(saved->auth->email, "other@example.test");
  EXPECT_FALSE(saved->auth->tunnel_token);
  EXPECT_EQ(saved->tunnel, storage::TunnelConfig{"alpha"});
}

TEST_F(CloudRoutesTest, VerifyWithAnUnwritableDataDirectory) {
  // Writing the config now fails with the OS error checked below.
  home.make_unwritable();
  auto login = post("/api/auth/login", R"({"email":"a@b"})");
  const auto id = json::parse(login.body).at("request_id").get<std::string>();
  auto verify = post("/api/auth/verify", json{{"request_id", id}, {"code", *model().code_for(id)}}.dump());
  // The verify answers 500, yet the status already reports the new email, so the sign-in is kept
  // in memory though saving failed. Sign-out still answers 204.
  EXPECT_EQ(verify.status, 500u);
  EXPECT_EQ(error_of(verify), "Not a directory (os error 20)");
  EXPECT_EQ(get("/api/auth/status").body, R"({"email":"a@b"})");
  EXPECT_EQ(post("/api/auth/logout", "").status, 204u);
}

// ---- token and endpoints ----

TEST_F(CloudRoutesTest, SignedOutStartAndEndpointsAre401WithoutACloudCall) {
  // Sign-in is checked first: even a start whose URL would fail the URL check gets 401. No cloud
  // call is made for projects or endpoints.
  for (auto res : {start_tunnel(json{{"mcp_url", mcp_url()}}.dump()), get("/api/tunnel/endpoints"),
                   start_tunnel(R"({"mcp_url":"http://"})")}) {
    EXPECT_EQ(res.status, 401u);
    EXPECT_EQ(res.body, R"({"error":"sign in required"})");
  }
  EXPECT_EQ(model().calls(CloudRoute::Projects), 0);
  EXPECT_EQ(model().calls(CloudRoute::Endpoints), 0);
}

TEST_F(CloudRoutesTest, EndpointsAsTheCloudListsThem) {
  sign_in();
  auto res = get("/api/tunnel/endpoints");
  EXPECT_EQ(res.status, 200u);
  // The default account lists one endpoint.
  EXPECT_EQ(res.body, R"([{"id":"ep_alpha","name":"Alpha endpoint"}])");
  // An entry without a name invalidates the whole list, giving 502. Extra members are dropped from
  // valid entries, and an empty list passes through as [].
  model().inject(CloudRoute::Endpoints, {.malformed = R"([{"id":"e","name":"n","more":1},{"id":"f"}])"});
  EXPECT_EQ(get("/api/tunnel/endpoints").status, 502u);
  model().inject(CloudRoute::Endpoints, {.malformed = R"([{"id":"e","name":"n","more":1}])"});
  EXPECT_EQ(get("/api/tunnel/endpoints").body, R"([{"id":"e","name":"n"}])");
  model().inject(CloudRoute::Endpoints, {.malformed = "[]"});
  EXPECT_EQ(get("/api/tunnel/endpoints").body, "[]");
}

TEST_F(CloudRoutesTest, AnAccountWithoutProjectsCannotStart) {
  // Rebuilds the stack with an account that has no projects.
  start({.projects = standin::ProjectSet::None});
  sign_in();
  const auto before = config_file();
  auto res = start_tunnel(json{{"mcp_url", mcp_url()}}.dump());
  // The start fails with 500 before any token is requested, and the config file is unchanged.
  EXPECT_EQ(res.status, 500u);
  EXPECT_EQ(error_of(res), "No project found on your cloud account. Create one at app.vireon.cloud first.");
  EXPECT_EQ(config_file(), before);
  EXPECT_EQ(model().calls(CloudRoute::Tokens), 0);
}

TEST_F(CloudRoutesTest, TheTokenComesFromTheFirstProjectAndCloudRefusalsPassThrough) {
  start({.projects = standin::ProjectSet::Three});
  sign_in();
  // The token route refuses once with 403. Its status and body pass through as the error and no
  // token is cached, so the next start succeeds.
  model().inject(CloudRoute::Tokens, {.status = 403, .body = "forbidden", .times = 1});
  auto refused = start_tunnel(json{{"mcp_url", mcp_url()}}.dump());
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, R"({"error":"forbidden"})");
  EXPECT_FALSE(config_file()->auth->tunnel_token);
  ASSERT_EQ(start_tunnel(json{{"mcp_url", mcp_url()}}.dump()).status, 200u);
  // With three projects, the token is requested for the first project in the list.
  EXPECT_EQ(model().issued_tunnel_tokens().back().project_id, "prj_alpha");
}

// ---- tunnel start and status ----

TEST_F(CloudRoutesTest, TheUrlCheckComesFirst) {
  sign_in();
  for (std::string url : {"ftp://files/x", "HTTP://upper", "", " http://x"}) {
    auto res = start_tunnel(json{{"mcp_url", url}}.dump());
    EXPECT_EQ(res.status, 500u) << url;
    EXPECT_EQ(error_of(res), "MCP server URL must start with http:// or https:// (got `" + url + "`)");
  }
  // The URL is checked before the cloud is asked for projects.
  EXPECT_EQ(model().calls(CloudRoute::Projects), 0);
}

TEST_F(CloudRoutesTest, AStartTunnelsRequestsAndIsReportedUntilTheEnd) {
  // Captures info-level logs so the connection message can be awaited.
  testing::LogCapture log("info");
  EXPECT_EQ(get("/api/tunnel/status").body, R"({"active":false,"info":null})");
  sign_in();
  auto started = start_tunnel(json{{"mcp_url", mcp_url()}, {"subdomain", "alpha"}}.dump());
  ASSERT_EQ(started.status, 200u) << started.body;
  const auto info = json::parse(started.body);
  EXPECT_EQ(info.at("url"), relay().public_url("alpha"));
  EXPECT_EQ(info.at("subdomain"), "alpha");
  // started_at is a UTC timestamp ending in Z.
  EXPECT_TRUE(info.at("started_at").get<std::string>().ends_with("Z"));
  // While active, the status wraps the exact start response as info.
  EXPECT_EQ(get("/api/tunnel/status").body, R"({"active":true,"info":)" + started.body + "}");
  EXPECT_TRUE(log.wait_for({"tunnel connected", "url=" + relay().public_url("alpha")}));

  auto saved = config_file();
  EXPECT_EQ(saved->tunnel, storage::TunnelConfig{"alpha"});
  EXPECT_EQ(saved->auth->tunnel_token, "vtt_alpha_standin");

  // A request to the public URL goes through the relay and forwarder to the upstream. Its path and
  // query are appended to the MCP URL's /mcp path.
  auto through = testing::fetch_url(runtime, "POST", relay().public_url("alpha") + "/x?y=1",
                                    {{"content-type", "application/json"}}, std::string(R"({"jsonrpc":"2.0","id":1})"));
  EXPECT_EQ(through.status, 200u) << through.error;
  EXPECT_EQ(through.body, R"({"jsonrpc":"2.0","id":1,"result":{"path":"/mcp/x?y=1"}})");

  // Only one tunnel per run; the cached token is used, the relay is not asked again.
  const auto registrations = relay().received().size();
  auto again = start_tunnel(json{{"mcp_url", mcp_url()}}.dump());
  EXPECT_EQ(again.status, 500u);
  EXPECT_EQ(error_of(again), "tunnel already active");
  EXPECT_EQ(relay().received().size(), registrations);
  EXPECT_EQ(model().calls(CloudRoute::Tokens), 1);
}

// Given the runtime's workers, the forwarder passes tunnelled answers on on one of them, not on the
// thread of the relay session: with that worker held up, a tunnelled request waits for it.
TEST_F(CloudRoutesTest, TheForwarderServesOnAnotherWorker) {
  // A one-thread runtime, given to the stack as its only worker.
  testing::Runtime other(1);
  testing::StackOptions options;
  options.workers = {other.executor()};
  start(options);
  sign_in();
  auto started = start_tunnel(json{{"mcp_url", mcp_url()}, {"subdomain", "alpha"}}.dump());
  ASSERT_EQ(started.status, 200u) << started.body;
  auto through = [this] {
    return testing::fetch_url(runtime, "POST", relay().public_url("alpha") + "/w",
                              {{"content-type", "application/json"}}, std::string("{}"));
  };
  EXPECT_EQ(through().status, 200u);

  std::promise<void> release;
  std::promise<void> held;
  // Occupies that worker: the posted task signals that it is running, then blocks until released.
  asio::post(other.io(), [&] {
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto answer = std::async(std::launch::async, through);
  // After 300 ms the tunnelled request must still be waiting, because its answer needs the blocked
  // worker.
  EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout) << "answered while the forwarder's worker was held";
  release.set_value();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get().status, 200u);
}

TEST_F(CloudRoutesTest, TheTokenIsResolvedBeforeTheActiveCheck) {
  sign_in();
  ASSERT_EQ(start_tunnel(json{{"mcp_url", mcp_url()}}.dump()).status, 200u);
  sign_in("second@example.test");  // drops the cached token
  // The start fetches a fresh token before finding a tunnel already active. The token route is
  // therefore called a second time, and the new token is saved even though the start fails.
  auto res = start_tunnel(json{{"mcp_url", mcp_url()}}.dump());
  EXPECT_EQ(error_of(res), "tunnel already active");
  EXPECT_EQ(model().calls(CloudRoute::Tokens), 2);
  EXPECT_EQ(config_file()->auth->tunnel_token, "vtt_alpha_standin");
  // After sign-out the start is refused with 401, although the tunnel is still running.
  post("/api/auth/logout", "");
  EXPECT_EQ(start_tunnel(json{{"mcp_url", mcp_url()}}.dump()).status, 401u);
}

TEST_F(CloudRoutesTest, EvictionAndDisconnectionKeepTheTunnelActive) {
  struct Case {
    const char* what;
    std::function<bool(standin::StandinRelay&)> end;
    const char* event;
  };
  // Whether the relay evicts the tunnel or drops its connection, the event is logged. The status
  // still reports active with the original info, and a new start is refused.
  const Case cases[] = {
      {"evicted", [](standin::StandinRelay& r) { return r.evict("alpha", "another client took it"); },
       "tunnel evicted by relay"},
      {"dropped", [](standin::StandinRelay& r) { return r.drop("alpha"); }, "tunnel disconnected"},
  };
  for (const auto& c : cases) {
    // Each case rebuilds the stack, so the previous case's tunnel is gone.
    start({});
    testing::LogCapture log("info");
    sign_in();
    auto started = start_tunnel(json{{"mcp_url", mcp_url()}, {"subdomain", "alpha"}}.dump());
    ASSERT_EQ(started.status, 200u) << c.what;
    ASSERT_TRUE(c.end(relay())) << c.what;
    EXPECT_TRUE(log.wait_for({c.event})) << c.what;
    EXPECT_EQ(get("/api/tunnel/status").body, R"({"active":true,"info":)" + started.body + "}") << c.what;
    EXPECT_EQ(error_of(start_tunnel(json{{"mcp_url", mcp_url()}}.dump())), "tunnel already active") << c.what;
  }
}

TEST_F(CloudRoutesTest, AFailedRegistrationLeavesTheStatusInactiveAndItsForwarderListening) {
  // The relay refuses every registration.
  start({.relay_refuses = true});
  sign_in();
  // A snapshot of listening ports, so the set difference after each start finds the port its
  // forwarder opened.
  const auto before = testing::listening_ports();
  auto first = start_tunnel(json{{"mcp_url", mcp_url()}}.dump());
  EXPECT_EQ(first.status, 500u);
  // The relay's refusal reason reaches the error, and the status stays inactive.
  EXPECT_EQ(error_of(first), "tunnel client failed: Authentication failed: invalid tunnel token");
  EXPECT_EQ(get("/api/tunnel/status").body, R"({"active":false,"info":null})");
  const auto after_first = testing::listening_ports();
  std::vector<std::uint16_t> first_ports;
  std::set_difference(after_first.begin(), after_first.end(), before.begin(), before.end(),
                      std::back_inserter(first_ports));
  // The failed start still left exactly one new listening port behind.
  ASSERT_EQ(first_ports.size(), 1u);

  // A second failed attempt opens another port rather than reusing the first one.
  EXPECT_EQ(start_tunnel(json{{"mcp_url", mcp_url()}}.dump()).status, 500u);
  const auto after_second = testing::listening_ports();
  std::vector<std::uint16_t> second_ports;
  std::set_difference(after_second.begin(), after_second.end(), after_first.begin(), after_first.end(),
                      std::back_inserter(second_ports));
  ASSERT_EQ(second_ports.size(), 1u);
  EXPECT_NE(second_ports[0], first_ports[0]);
  // The first forwarder still serves its port (without a public URL, so without rewriting).
  auto direct = testing::fetch_url(runtime, "GET", "http://127.0.0.1:" + std::to_string(first_ports[0]) + "/ping");
  EXPECT_EQ(direct.status, 200u);
  EXPECT_EQ(direct.body, R"({"jsonrpc":"2.0","id":1,"result":{"path":"/mcp/ping"}})");
}

TEST_F(CloudRoutesTest, ARefusalAnswersTheStartAtOnceWhileTheRelayKeepsTheConnectionOpen) {
  // The relay's script closes with a reason and then keeps the connection open indefinitely.
  start({.relay_script = {standin::ScriptStep::close(4001, "token revoked")},
         .relay_hold_after_close = standin::kHoldForever});
  sign_in();
  const auto began = std::chrono::steady_clock::now();
  auto res = start_tunnel(json{{"mcp_url", mcp_url()}}.dump());
  // The start must answer within 1.5 s, taking its answer from the close message rather than
  // waiting for the connection to end.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1500ms);
  EXPECT_EQ(res.status, 500u);
  EXPECT_EQ(error_of(res), "tunnel client failed: Authentication failed: token revoked");
}

TEST_F(CloudRoutesTest, NoSubdomainOrAnEmptyOne) {
  // Two cases. With no subdomain member, the answer holds null and no subdomain is saved. With an
  // empty string, it is passed through as empty both in the answer and on disk.
  for (const auto& [body_subdomain, answer, saved] :
       {std::tuple{json(nullptr), json(nullptr), std::optional<std::string>()},
        std::tuple{json(""), json(""), std::optional<std::string>("")}}) {
    // A fresh stack per case, because a second start on the same stack would find a tunnel already
    // active.
    start({});
    sign_in();
    json req{{"mcp_url", mcp_url()}};
    if (!body_subdomain.is_null()) req["subdomain"] = body_subdomain;
    auto res = start_tunnel(req.dump());
    ASSERT_EQ(res.status, 200u) << res.body;
    EXPECT_EQ(json::parse(res.body).at("subdomain"), answer);
    EXPECT_EQ(config_file()->tunnel, storage::TunnelConfig{saved});
  }
}

TEST_F(CloudRoutesTest, TwoOverlappingStartsRegisterOnce) {
  // Registration is held for 400 ms, so the two starts overlap.
  start({.relay_script = {standin::ScriptStep::wait(400ms)}});
  sign_in();
  const auto body = json{{"mcp_url", mcp_url()}}.dump();
  auto a = std::async(std::launch::async, [&] { return start_tunnel(body); });
  auto b = std::async(std::launch::async, [&] { return start_tunnel(body); });
  // The multiset ignores which start won: exactly one succeeds and the other gets 500, and the
  // relay holds a single tunnel.
  std::multiset<unsigned> statuses{a.get().status, b.get().status};
  EXPECT_EQ(statuses, (std::multiset<unsigned>{200, 500}));
  EXPECT_EQ(relay().tunnels().size(), 1u);
  EXPECT_EQ(json::parse(get("/api/tunnel/status").body).at("active"), true);
}

TEST_F(CloudRoutesTest, NoLockIsHeldWhileTheCloudOrTheRelayIsAsked) {
  // The projects call is delayed 1.2 s once and registration waits another 1.2 s, so the start
  // takes about 2.4 s.
  start({.relay_script = {standin::ScriptStep::wait(1200ms)}});
  sign_in();
  model().inject(CloudRoute::Projects, {.delay = 1200ms, .times = 1});
  const auto body = json{{"mcp_url", mcp_url()}}.dump();
  auto slow_start = std::async(std::launch::async, [&] { return start_tunnel(body); });
  // Through the cloud call (first 1.2 s) and the registration (next 1.2 s), both locks stay free.
  for (int i = 0; i < 4; ++i) {
    // Probes run at about 0.4, 0.8, 1.2 and 1.6 s into the start. Each must still see the tunnel
    // inactive and get its answer within 300 ms.
    std::this_thread::sleep_for(400ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/api/auth/status").status, 200u);
    EXPECT_EQ(get("/api/tunnel/status").body, R"({"active":false,"info":null})");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms) << i;
  }
  EXPECT_EQ(slow_start.get().status, 200u);

  model().inject(CloudRoute::Verify, {.delay = 1000ms});
  auto login = post("/api/auth/login", R"({"email":"b@c"})");
  const auto id = json::parse(login.body).at("request_id").get<std::string>();
  // Counted before the verify starts, so the wait below knows when this verify has reached the
  // cloud.
  const int verified = model().calls(CloudRoute::Verify);
  auto slow_verify = std::async(std::launch::async, [&] {
    return post("/api/auth/verify", json{{"request_id", id}, {"code", *model().code_for(id)}}.dump());
  });
  // While the cloud holds the verification back.
  ASSERT_TRUE(testing::wait_until([&] { return model().calls(CloudRoute::Verify) == verified + 1; }));
  const auto t0 = std::chrono::steady_clock::now();
  // The previous email is reported until verification completes, and the probe answers within 300
  // ms.
  EXPECT_EQ(get("/api/auth/status").body, R"({"email":"dev@example.test"})");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_EQ(slow_verify.get().status, 200u);
  EXPECT_EQ(get("/api/auth/status").body, R"({"email":"b@c"})");
}

TEST_F(CloudRoutesTest, AStartSucceedsWhenConfigJsonCannotBeWritten) {
  sign_in();
  // The new token stays cached in memory although the file cannot be written.
  home.make_unwritable();
  // The first start fails with the write error and leaves no tunnel active. The second, with
  // another subdomain, then succeeds without asking the cloud for another token.
  auto first = start_tunnel(json{{"mcp_url", mcp_url()}}.dump());
  EXPECT_EQ(first.status, 500u);
  EXPECT_EQ(error_of(first), "Not a directory (os error 20)");
  auto second = start_tunnel(json{{"mcp_url", mcp_url()}, {"subdomain", "beta"}}.dump());
  EXPECT_EQ(second.status, 200u) << second.body;
  EXPECT_EQ(model().calls(CloudRoute::Tokens), 1);
}

TEST_F(CloudRoutesTest, TheEventStreamCarriesEachTunnelledExchange) {
  sign_in();
  ASSERT_EQ(start_tunnel(json{{"mcp_url", mcp_url()}, {"subdomain", "alpha"}}.dump()).status, 200u);
  // A subscriber reads the raw stream while a request goes through the public URL.
  std::promise<void> answered;  // the stream subscribes before it answers
  auto subscriber = std::async(std::launch::async, [this, &answered] {
    testing::RawClient client(stack->port());
    client.send(testing::make_request("GET", "/api/tunnel/events", stack->port()));
    auto head = client.read_head();
    answered.set_value();
    // The head's content type and cache control are put before the stream text, so one string
    // holds everything checked.
    std::string seen = head ? *head->header("content-type") + "|" + *head->header("cache-control") + "|" : "";
    // Four newlines mean two events, each ending in a blank line. An empty or failed chunk ends
    // the reading early.
    while (std::count(seen.begin(), seen.end(), '\n') < 4) {
      auto chunk = client.read_chunk();
      if (!chunk || chunk->empty()) break;
      seen += *chunk;
    }
    return seen;
  });
  // The public request is sent only after the head arrives, so the subscription already exists
  // when its events are sent.
  ASSERT_EQ(answered.get_future().wait_for(10s), std::future_status::ready);
  auto through =
      testing::fetch_url(runtime, "POST", relay().public_url("alpha") + "/", {{"content-type", "application/json"}},
                         std::string(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"));
  EXPECT_EQ(through.status, 200u);
  const auto seen = subscriber.get();
  // The request event comes first, with its body quoted in body_preview. The response event with
  // status 200 follows.
  EXPECT_TRUE(seen.starts_with("text/event-stream|no-cache|data: {\"type\":\"tunnel_request\"")) << seen;
  EXPECT_NE(seen.find("\"body_preview\":\"{\\\"jsonrpc\\\":\\\"2.0\\\",\\\"id\\\":7,"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\n\ndata: {\"type\":\"tunnel_response\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"status\":200"), std::string::npos) << seen;
}

}  // namespace
}  // namespace vireon::server
