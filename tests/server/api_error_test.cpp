/*
 * Checks how an ApiError becomes a status code, a log text and a compact JSON answer, and how a
 * plain JSON result becomes a 200 answer. Each table row fixes all four outcomes. The rows show
 * that a failure line is logged exactly for the rows whose status is 5xx. A last test pins
 * latency_ms to whole milliseconds rounded down.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/api_error.hpp"
#include "server/trace.hpp"
#include "tests/support/log_capture.hpp"

using namespace vireon;
using namespace vireon::server;

// Cloud HTTP codes such as 99 and 1000 fall back to status 502 but keep the raw code in the text,
// so 1000 gives "cloud: HTTP 1000: odd". Bodies carry only the message, without the "cloud:" or
// "HTTP n" prefix; network errors keep "network error:".
TEST(ApiError, StatusTextFormAndAnswer) {
  struct Case {
    ApiError error;
    unsigned status;
    std::string text;
    std::string body;
    // True where the conversion must log exactly one ERROR "request handler failed" line that ends
    // with the error text.
    bool logged;
  } cases[] = {
      {ApiError::unauthorized(), 401, "unauthorized", R"({"error":"sign in required"})", false},
      {ApiError::not_found("no test abc"), 404, "not found: no test abc", R"({"error":"no test abc"})", false},
      {ApiError::bad_request("bad name"), 400, "bad request: bad name", R"({"error":"bad name"})", false},
      {ApiError::internal("tunnel already active"), 500, "internal: tunnel already active",
       R"({"error":"tunnel already active"})", true},
      {ApiError::internal("say \"hi\"\nthen \\ go"), 500, "internal: say \"hi\"\nthen \\ go",
       R"({"error":"say \"hi\"\nthen \\ go"})", true},
      {ApiError::cloud(cloud::CloudError::http(404, "no such project")), 404, "cloud: HTTP 404: no such project",
       R"({"error":"no such project"})", false},
      {ApiError::cloud(cloud::CloudError::http(503, "down")), 503, "cloud: HTTP 503: down", R"({"error":"down"})",
       true},
      {ApiError::cloud(cloud::CloudError::http(1000, "odd")), 502, "cloud: HTTP 1000: odd", R"({"error":"odd"})", true},
      {ApiError::cloud(cloud::CloudError::http(99, "odd")), 502, "cloud: HTTP 99: odd", R"({"error":"odd"})", true},
      {ApiError::cloud(cloud::CloudError::network("connection refused")), 502,
       "cloud: network error: connection refused", R"({"error":"network error: connection refused"})", true},
  };
  for (auto& c : cases) {
    // A fresh capture for each row, so the count below sees only this row's logging.
    vireon::testing::LogCapture logs("info");
    EXPECT_EQ(api_error_text(c.error), c.text);
    EXPECT_EQ(api_error_status(c.error), c.status);
    // With a null span the failure line is still expected, so logging does not depend on a request
    // span.
    auto res = api_error_into_response(c.error, nullptr);
    EXPECT_EQ(res.status, c.status) << c.text;
    EXPECT_EQ(res.body, c.body) << c.text;
    EXPECT_EQ(res.headers.get("content-type"), "application/json");
    auto failed = logs.matching({"ERROR", "mcp_vireon::server", "request handler failed"});
    ASSERT_EQ(failed.size(), c.logged ? 1u : 0u) << c.text;
    if (c.logged) {
      // The error field in the log is the raw text, quotes and newline included, not its
      // JSON-escaped form.
      EXPECT_TRUE(failed[0].ends_with("request handler failed error=" + c.text)) << failed[0];
    }
  }
}

// Keys come out sorted and without spaces: the input order b, a gives a before b.
TEST(ApiError, ResultsBecomeCompactJsonAnswers) {
  auto ok = into_response(nlohmann::json{{"b", 1}, {"a", {true, nullptr}}}, nullptr);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"a":[true,null],"b":1})");
  EXPECT_EQ(ok.headers.get("content-type"), "application/json");
  // An unexpected ApiError given to into_response yields that error's status and a
  // {"error":message} body.
  auto failed = into_response(unexpected(ApiError::not_found("gone")), nullptr);
  EXPECT_EQ(failed.status, 404);
  EXPECT_EQ(failed.body, R"({"error":"gone"})");
}

// Durations truncate: 1'999'900 ns is 1.9999 ms and gives 1, and 2 s + 5 ms + 999'999 ns gives
// 2005.
TEST(Trace, LatencyIsWholeMillisecondsRoundedDown) {
  using namespace std::chrono;
  struct Case {
    nanoseconds latency;
    std::uint64_t ms;
  } cases[] = {
      {microseconds(999), 0}, {nanoseconds(1'999'900), 1},
      {milliseconds(2), 2},   {seconds(2) + milliseconds(5) + nanoseconds(999'999), 2005},
      {nanoseconds(0), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(latency_ms(c.latency), c.ms) << c.latency.count();
}
