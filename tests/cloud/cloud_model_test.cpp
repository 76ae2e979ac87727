/*
 * Tests CloudModel directly, passing request records to handle and checking status and body, then
 * StandinCloud, which serves the same model over HTTP on loopback. The fixture's console lambda
 * collects the lines the model prints. sign_in walks login then verify, using code_for to read the
 * issued code, and returns the JWT for bearer calls. Injected failures are checked per route,
 * together with the model's call counter.
 */
#include "tools/cloud/cloud_model.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vireon::standin {
namespace {

struct SignedIn {
  std::string jwt;
  std::string email;
};

class CloudModelTest : public ::testing::Test {
 protected:
  // The lambda captures this, so every printed line lands in console.
  CloudModel model{ProjectSet::Three, [this](std::string_view line) { console.emplace_back(line); }};
  std::vector<std::string> console;

  nlohmann::json json_of(const CloudAnswer& a) { return nlohmann::json::parse(a.body); }

  SignedIn sign_in(const std::string& email) {
    // Request records are method, path, optional Authorization value, body.
    auto login = model.handle({"POST", "/api/auth/cli/login", std::nullopt, R"({"email":")" + email + R"("})"});
    EXPECT_EQ(login.status, 200);
    const auto request_id = json_of(login)["request_id"].get<std::string>();
    // code_for looks up the code issued for request_id; value() throws when there is none.
    const auto code = model.code_for(request_id).value();
    auto verify = model.handle({"POST", "/api/auth/cli/verify", std::nullopt,
                                nlohmann::json{{"request_id", request_id}, {"code", code}}.dump()});
    EXPECT_EQ(verify.status, 200) << verify.body;
    // Both the token and the user's email come from the verify answer.
    return {json_of(verify)["token"].get<std::string>(), json_of(verify)["user"]["email"].get<std::string>()};
  }
};

TEST_F(CloudModelTest, LoginPrintsTheCodeAndVerifyChecksIt) {
  auto login = model.handle({"POST", "/api/auth/cli/login", std::nullopt, R"({"email":"dev@example.test"})"});
  const auto request_id = json_of(login)["request_id"].get<std::string>();
  const auto code = model.code_for(request_id).value();
  ASSERT_EQ(console.size(), 1u);
  // Each login prints exactly one line, holding the email and the code.
  EXPECT_EQ(console[0], "login code for dev@example.test: " + code);

  auto wrong = model.handle({"POST", "/api/auth/cli/verify", std::nullopt,
                             nlohmann::json{{"request_id", request_id}, {"code", code + "9"}}.dump()});
  // A wrong code gives 401 with the text "invalid code"; an unknown request id gives 404.
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, "invalid code");
  auto unknown = model.handle({"POST", "/api/auth/cli/verify", std::nullopt, R"({"request_id":"nope","code":"1"})"});
  EXPECT_EQ(unknown.status, 404);

  auto right = model.handle({"POST", "/api/auth/cli/verify", std::nullopt,
                             nlohmann::json{{"request_id", request_id}, {"code", code}}.dump()});
  ASSERT_EQ(right.status, 200);
  EXPECT_EQ(json_of(right)["user"]["email"], "dev@example.test");
  // one sign-in per code
  auto again = model.handle({"POST", "/api/auth/cli/verify", std::nullopt,
                             nlohmann::json{{"request_id", request_id}, {"code", code}}.dump()});
  // A successful verify uses up the request, so repeating it gives 404.
  EXPECT_EQ(again.status, 404);
}

TEST_F(CloudModelTest, BearerCallsNeedAnIssuedSignInToken) {
  const auto s = sign_in("a@b.test");
  // Each bearer route answers 401 without a header or with a wrong token, and 200 with an issued
  // one. All routes get the body with a name, which the token route reads.
  for (auto [method, path] :
       {std::pair{"GET", "/api/projects"}, {"GET", "/api/endpoints"}, {"POST", "/api/projects/prj_alpha/tokens"}}) {
    EXPECT_EQ(model.handle({method, path, std::nullopt, R"({"name":"x"})"}).status, 401) << path;
    EXPECT_EQ(model.handle({method, path, "Bearer wrong", R"({"name":"x"})"}).status, 401) << path;
    EXPECT_EQ(model.handle({method, path, "Bearer " + s.jwt, R"({"name":"x"})"}).status, 200) << path;
  }
}

TEST_F(CloudModelTest, TokensArePerProjectAndAcceptedForTheRelay) {
  const auto s = sign_in("a@b.test");
  auto projects = json_of(model.handle({"GET", "/api/projects", "Bearer " + s.jwt, ""}));
  // ProjectSet::Three holds three projects, prj_alpha first.
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0]["id"], "prj_alpha");
  auto token = model.handle({"POST", "/api/projects/prj_beta/tokens", "Bearer " + s.jwt, R"({"name":"mcp-vireon"})"});
  ASSERT_EQ(token.status, 200);
  const auto t = json_of(token)["token"].get<std::string>();
  EXPECT_EQ(json_of(token)["name"], "mcp-vireon");
  // The token issued for prj_beta is the second in project_tunnel_tokens, and issued_tunnel_tokens
  // records which project it was issued for.
  EXPECT_EQ(t, model.project_tunnel_tokens().at(1));
  EXPECT_EQ(model.project_tunnel_tokens(),
            (std::vector<std::string>{"vtt_alpha_standin", "vtt_beta_standin", "vtt_gamma_standin"}));
  EXPECT_EQ(model.issued_tunnel_tokens().at(0).project_id, "prj_beta");
  // An unknown project id gives 404.
  EXPECT_EQ(model.handle({"POST", "/api/projects/prj_zeta/tokens", "Bearer " + s.jwt, R"({"name":"x"})"}).status, 404);
  // ProjectSet::None empties both the project and the endpoint lists.
  model.set_projects(ProjectSet::None);
  EXPECT_EQ(model.handle({"GET", "/api/projects", "Bearer " + s.jwt, ""}).body, "[]");
  EXPECT_EQ(model.handle({"GET", "/api/endpoints", "Bearer " + s.jwt, ""}).body, "[]");
}

TEST_F(CloudModelTest, InjectedFailuresHitTheirRouteForTheGivenNumberOfCalls) {
  // times = 1 fails one call; the next login succeeds.
  model.inject(CloudRoute::Login, {.status = 503, .body = "down", .times = 1});
  auto failed = model.handle({"POST", "/api/auth/cli/login", std::nullopt, R"({"email":"a"})"});
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.body, "down");
  EXPECT_EQ(model.handle({"POST", "/api/auth/cli/login", std::nullopt, R"({"email":"a"})"}).status, 200);

  // Without times the injection applies to every call until clear_failures. The answer carries the
  // delay; handle itself does not wait.
  model.inject(CloudRoute::Login, {.malformed = R"({"request_id":5})", .delay = std::chrono::milliseconds(250)});
  for (int i = 0; i < 2; ++i) {
    auto bad = model.handle({"POST", "/api/auth/cli/login", std::nullopt, R"({"email":"a"})"});
    EXPECT_EQ(bad.status, 200);
    EXPECT_EQ(bad.body, R"({"request_id":5})");
    EXPECT_EQ(bad.delay, std::chrono::milliseconds(250));
  }
  // Four logins so far: one failed, one normal and two malformed, so counted calls include
  // injected ones.
  EXPECT_EQ(model.calls(CloudRoute::Login), 4);
  model.clear_failures();
  // After clear_failures the answer carries no delay.
  EXPECT_EQ(model.handle({"POST", "/api/auth/cli/login", std::nullopt, R"({"email":"a"})"}).delay.count(), 0);
  // A path the model does not know gives 404.
  EXPECT_EQ(model.handle({"GET", "/api/nothing", std::nullopt, ""}).status, 404);
}

}  // namespace
}  // namespace vireon::standin

#include "tests/http/support/raw_client.hpp"
#include "tools/cloud/standin_cloud.hpp"

namespace vireon::standin {
namespace {

TEST(StandinCloud, ServesTheModelOverHttpOnLoopback) {
  std::vector<std::string> lines;
  std::mutex mutex;
  // The server calls console from its own thread, so the lines are guarded by the mutex.
  StandinCloud cloud({.projects = ProjectSet::One, .console = [&](std::string_view l) {
                        std::lock_guard lock(mutex);
                        lines.emplace_back(l);
                      }});
  EXPECT_EQ(cloud.base_url(), "http://127.0.0.1:" + std::to_string(cloud.port()));
  // A login over HTTP prints the same console line as a direct call to handle.
  auto login = testing::fetch(cloud.port(), "POST", "/api/auth/cli/login", {{"content-type", "application/json"}},
                              std::string(R"({"email":"a@b"})"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200u);
  EXPECT_EQ(login->header("content-type"), "application/json");
  const auto id = nlohmann::json::parse(login->body)["request_id"].get<std::string>();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "login code for a@b: " + *cloud.model().code_for(id));
  }
  auto unauthorized = testing::fetch(cloud.port(), "GET", "/api/projects");
  ASSERT_TRUE(unauthorized);
  EXPECT_EQ(unauthorized->status, 401u);
  EXPECT_EQ(unauthorized->body, "unauthorized");

  // One call is delayed by 300 ms; the check allows a 10 ms margin on the measured time.
  cloud.model().inject(CloudRoute::Projects, {.delay = std::chrono::milliseconds(300), .times = 1});
  const auto t0 = std::chrono::steady_clock::now();
  auto slow = testing::fetch(cloud.port(), "GET", "/api/projects");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(290));
  ASSERT_TRUE(slow);
  // The delay does not change the outcome: without a token the answer is still 401.
  EXPECT_EQ(slow->status, 401u);
}

}  // namespace
}  // namespace vireon::standin
