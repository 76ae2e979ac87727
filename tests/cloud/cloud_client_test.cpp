/*
 * Tests CloudClient against a local HTTP server. RecordingCloud records each request's method,
 * target, authorization, content type and body, and returns whatever status and body the test last
 * set. Each case runs client calls through testing::Runtime, then compares the recorded requests
 * or the error's kind and text. The last case uses StandinCloud with an injected delay so the
 * client's overall time-out fires.
 */
#include "cloud/cloud_client.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/http/support/test_server.hpp"
#include "tests/tunnel/support/runtime.hpp"
#include "tools/cloud/standin_cloud.hpp"

namespace vireon::cloud {
namespace {

namespace asio = boost::asio;

// A cloud that records what it receives and answers what the test says.
struct RecordedCall {
  // A missing header or body is recorded as an empty string.
  std::string method, target, authorization, content_type, body;
};

class RecordingCloud {
 public:
  RecordingCloud()
      : server_([this] {
          http::Router router;
          router.fallback([this](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
            // The body is read before the lock is taken.
            auto body = co_await ctx.read_body();
            const auto& r = ctx.request();
            {
              std::lock_guard lock(mutex_);
              calls_.push_back({r.method, r.target, std::string(r.headers.get("authorization").value_or("")),
                                std::string(r.headers.get("content-type").value_or("")), body ? *body : ""});
            }
            // Reads the answer under the lock because the test thread may change it through
            // answer().
            std::lock_guard lock(mutex_);
            co_return http::Response::bytes(status_, "application/json", answer_);
          });
          return router;
        }()) {}

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  void answer(std::uint16_t status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    answer_ = std::move(body);
  }
  std::vector<RecordedCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<RecordedCall> calls_;
  std::uint16_t status_ = 200;
  std::string answer_ = "{}";
  testing::TestServer server_;
};

class CloudClientTest : public ::testing::Test {
 protected:
  testing::Runtime runtime;
  RecordingCloud cloud;
};

TEST_F(CloudClientTest, WireFormsOfTheFiveCalls) {
  // The base ends in "/v1//"; base_url shows that the client trims the trailing slashes.
  const std::string base = cloud.base() + "/v1//";
  cloud.answer(200, R"({"request_id":"r"})");
  ASSERT_TRUE(runtime.run([&]() -> asio::awaitable<bool> {
    CloudClient c(co_await asio::this_coro::executor, base);
    EXPECT_EQ(c.base_url(), cloud.base() + "/v1");
    // The email holds a quote, which the expected body shows escaped in the JSON.
    bool ok = (co_await c.login("a\"@b")).has_value();
    co_return ok;
  }()));
  cloud.answer(200, R"({"token":"t","user":{"id":"u","email":"a@b"}})");
  ASSERT_TRUE(runtime.run([&]() -> asio::awaitable<bool> {
    CloudClient c(co_await asio::this_coro::executor, base);
    co_return (co_await c.verify("r1", "123456")).has_value();
  }()));
  cloud.answer(200, "[]");
  ASSERT_TRUE(runtime.run([&]() -> asio::awaitable<bool> {
    CloudClient c(co_await asio::this_coro::executor, base);
    bool a = (co_await c.list_projects("jwt1")).has_value();
    bool b = (co_await c.list_endpoints("jwt1")).has_value();
    co_return a&& b;
  }()));
  cloud.answer(200, R"({"id":"i","token":"tt"})");
  ASSERT_TRUE(runtime.run([&]() -> asio::awaitable<bool> {
    CloudClient c(co_await asio::this_coro::executor, base);
    // The project id is one path segment: the expected target shows the space sent as %20 while
    // the slash stays.
    co_return (co_await c.create_tunnel_token("jwt1", "p/1 x", "mcp-vireon")).has_value();
  }()));

  const auto calls = cloud.calls();
  // Five calls over four runs: login, verify, the two lists and the token request.
  ASSERT_EQ(calls.size(), 5u);
  // Only the bearer calls carry Authorization, and the GETs send neither content type nor body.
  const RecordedCall expected[] = {
      {"POST", "/v1/api/auth/cli/login", "", "application/json", R"({"email":"a\"@b"})"},
      {"POST", "/v1/api/auth/cli/verify", "", "application/json", R"({"request_id":"r1","code":"123456"})"},
      {"GET", "/v1/api/projects", "Bearer jwt1", "", ""},
      {"GET", "/v1/api/endpoints", "Bearer jwt1", "", ""},
      {"POST", "/v1/api/projects/p/1%20x/tokens", "Bearer jwt1", "application/json", R"({"name":"mcp-vireon"})"},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(calls[i].method, expected[i].method) << i;
    EXPECT_EQ(calls[i].target, expected[i].target) << i;
    EXPECT_EQ(calls[i].authorization, expected[i].authorization) << i;
    EXPECT_EQ(calls[i].content_type, expected[i].content_type) << i;
    EXPECT_EQ(calls[i].body, expected[i].body) << i;
  }
}

struct FailureCase {
  const char* what;
  std::uint16_t status;
  std::string body;
  CloudError::Kind kind;
  std::string text;  // display_cloud_error, or its start for Network
};

TEST_F(CloudClientTest, StatusAndBodyDecideTheKindOfFailure) {
  // A non-2xx status gives Http with the body as text, and invalid UTF-8 becomes U+FFFD. A 2xx
  // body that fails to decode, whether not JSON, missing a member or holding a wrong type, gives
  // Network.
  const FailureCase cases[] = {
      {"404 with a body", 404, "no such thing", CloudError::Kind::Http, "HTTP 404: no such thing"},
      {"500 without a body", 500, "", CloudError::Kind::Http, "HTTP 500: "},
      {"invalid UTF-8 replaced", 401, "bad \xff code", CloudError::Kind::Http, "HTTP 401: bad \xEF\xBF\xBD code"},
      {"200 not JSON", 200, "hello", CloudError::Kind::Network, "network error: error decoding response body"},
      {"200 missing member", 200, "{}", CloudError::Kind::Network, "network error: error decoding response body"},
      {"200 id as a number", 200, R"({"request_id":5})", CloudError::Kind::Network,
       "network error: error decoding response body"},
  };
  for (const auto& c : cases) {
    cloud.answer(c.status, c.body);
    // Each case sets its answer first, then runs a login.
    auto result = runtime.run([&]() -> asio::awaitable<CloudResult<LoginAck>> {
      CloudClient client(co_await asio::this_coro::executor, cloud.base());
      co_return co_await client.login("x");
    }());
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind, c.kind) << c.what;
    EXPECT_EQ(display_cloud_error(result.error()), c.text) << c.what;
  }
}

TEST_F(CloudClientTest, ListAnswersMustBeArrays) {
  // An object where the client expects an array is a decoding failure, reported as network.
  cloud.answer(200, "{}");
  auto result = runtime.run([&]() -> asio::awaitable<CloudResult<std::vector<Project>>> {
    CloudClient client(co_await asio::this_coro::executor, cloud.base());
    co_return co_await client.list_projects("t");
  }());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_network());
}

TEST_F(CloudClientTest, UnusableBaseUrlsAreNetworkFailures) {
  // An empty base, one without a scheme, and a loopback port expected to be closed all fail before
  // any HTTP answer arrives.
  for (std::string base : {"", "127.0.0.1:1", "http://127.0.0.1:1"}) {
    auto result = runtime.run([&]() -> asio::awaitable<CloudResult<LoginAck>> {
      CloudClient client(co_await asio::this_coro::executor, base);
      co_return co_await client.login("x");
    }());
    ASSERT_FALSE(result) << base;
    EXPECT_TRUE(result.error().is_network()) << base;
    EXPECT_TRUE(display_cloud_error(result.error()).starts_with("network error: ")) << base;
  }
}

TEST_F(CloudClientTest, ASlowCloudRunsIntoTheOverallTimeOut) {
  standin::StandinCloud slow;
  // A delay of 1500 ms on login against a time-out of 300 ms.
  slow.model().inject(standin::CloudRoute::Login, {.delay = std::chrono::milliseconds(1500)});
  auto result = runtime.run([&]() -> asio::awaitable<CloudResult<LoginAck>> {
    CloudClient client(co_await asio::this_coro::executor, slow.base_url(), std::chrono::milliseconds(300));
    co_return co_await client.login("x");
  }());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_network());
}

}  // namespace
}  // namespace vireon::cloud
