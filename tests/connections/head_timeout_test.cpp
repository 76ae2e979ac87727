// The request-head time-out covers the whole head: a client that trickles its head byte by byte
// is cut off when the time is up, however steadily the bytes come; one that finishes in time is
// served.
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(HeadTimeout, ATrickledHeadIsCutOffWhenTheWholeHeadIsLate) {
  http::ServeOptions options;
  options.header_timeout = 500ms;
  http::Router router;
  router.get("/hello", [](http::RequestContext&) -> boost::asio::awaitable<http::Response> {
    co_return http::Response::text(200, "hi");
  });
  TestServer server(std::move(router), options);

  struct Case {
    const char* name;
    std::chrono::milliseconds gap;  // between two bytes
    bool served;
  } cases[] = {
      {"a byte every 5 ms finishes in time", 5ms, true},
      {"a byte every 50 ms never finishes", 50ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port(), 500ms);
    std::string head = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (c.served) head += "\r\n";
    else head += "X-Slow: " + std::string(200, 'a');  // 40 bytes a second: 10 s of head
    auto start = Clock::now();
    bool refused = false;
    for (char byte : head) {
      if (!client.send(std::string_view(&byte, 1))) {
        refused = true;
        break;
      }
      std::this_thread::sleep_for(c.gap);
      if (Clock::now() - start > 3s) break;
    }
    if (c.served) {
      auto res = client.read_response();
      ASSERT_TRUE(res);
      EXPECT_EQ(res->body, "hi");
      continue;
    }
    EXPECT_TRUE(refused || client.closed_by_server());
    auto took = Clock::now() - start;
    EXPECT_GE(took, 450ms);
    EXPECT_LT(took, 2s) << "the time-out restarted with each byte";
  }
}
