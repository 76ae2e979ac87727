// Streamed answers: chunked coding, back-pressure, and a client that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_bodies.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

using Probe = SourceProbe;

// An endless body of 64 KiB chunks.
class EndlessSource final : public BodySource {
 public:
  explicit EndlessSource(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  ~EndlessSource() override { probe_->destroyed = true; }
  asio::awaitable<BodyChunk> next() override {
    ++probe_->pulls;
    co_return std::optional<std::string>(std::string(64 * 1024, 'e'));
  }

 private:
  std::shared_ptr<Probe> probe_;
};

// One chunk, then an upstream that went quiet and keeps yielding: every wait of it is a post,
// which cannot be cancelled, so the cancellation always comes between two of its waits.
class StallSource final : public BodySource {
 public:
  explicit StallSource(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
  ~StallSource() override { probe_->destroyed = true; }
  asio::awaitable<BodyChunk> next() override {
    if (probe_->pulls++ == 0) co_return std::optional<std::string>("first");
    try {
      for (;;) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    } catch (const boost::system::system_error&) {
      probe_->cancelled = true;  // Asio throws at the first wait after the cancellation
    }
    co_return unexpected(std::string("cancelled"));
  }

 private:
  std::shared_ptr<Probe> probe_;
};

template <class Make>
http::Handler streams(Make make) {
  return [make](http::RequestContext&) -> asio::awaitable<http::Response> {
    HeaderMap headers;
    headers.insert("content-type", "application/octet-stream");
    co_return http::Response::streamed(200, std::move(headers), make());
  };
}

struct Fixture {
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  http::Router router() {
    auto p = probe;
    http::Router r;
    r.get("/list", streams([p] {
            return std::make_unique<ListSource>(std::vector<std::string>{"ab", "", " c"}, 0ms, false, p);
          }));
    r.get("/fails",
          streams([p] { return std::make_unique<ListSource>(std::vector<std::string>{"part"}, 0ms, true, p); }));
    r.get("/endless", streams([p] { return std::make_unique<EndlessSource>(p); }));
    r.get("/stall", streams([p] { return std::make_unique<StallSource>(p); }));
    r.get("/hello",
          [](http::RequestContext&) -> asio::awaitable<http::Response> { co_return http::Response::text(200, "hi"); });
    return r;
  }
};

}  // namespace

TEST(StreamedBody, ChunkedCodingAndTheConnectionStaysUsable) {
  Fixture f;
  TestServer server(f.router());
  RawClient client(server.port());
  auto res = client.exchange("GET", "/list");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->header("transfer-encoding"), "chunked");
  EXPECT_FALSE(res->header("content-length"));
  EXPECT_EQ(res->header("content-type"), "application/octet-stream");
  EXPECT_EQ(res->body, "ab c");  // the empty chunk did not end the body
  EXPECT_TRUE(wait_until([&] { return f.probe->destroyed.load(); }));
  auto next = client.exchange("GET", "/hello");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "hi");
}

TEST(StreamedBody, HeadSendsNoBodyAndReleasesTheSource) {
  Fixture f;
  TestServer server(f.router());
  RawClient client(server.port());
  auto res = client.exchange("HEAD", "/list");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "");
  EXPECT_TRUE(wait_until([&] { return f.probe->destroyed.load(); }));
  EXPECT_EQ(f.probe->pulls.load(), 0);
  EXPECT_EQ(client.exchange("GET", "/hello")->body, "hi");
}

TEST(StreamedBody, AFailingSourceCutsTheAnswerOff) {
  Fixture f;
  TestServer server(f.router());
  RawClient client(server.port());
  client.send(make_request("GET", "/fails", server.port()));
  ASSERT_TRUE(client.read_head());
  EXPECT_EQ(client.read_chunk(), "part");
  EXPECT_EQ(client.read_chunk(), std::nullopt);  // no last chunk: the connection just closes
  EXPECT_TRUE(f.probe->destroyed.load());
}

TEST(StreamedBody, HttpTenGetsTheRawBodyEndedByClose) {
  Fixture f;
  TestServer server(f.router());
  RawClient client(server.port());
  client.send("GET /list HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n\r\n");
  auto head = client.read_head();
  ASSERT_TRUE(head);
  EXPECT_FALSE(head->header("transfer-encoding"));
  std::string body;
  for (std::string piece; !(piece = client.read_some()).empty();) body += piece;
  EXPECT_EQ(body, "ab c");
}

TEST(StreamedBody, ASlowReaderHoldsTheProducerBack) {
  Fixture f;
  TestServer server(f.router());
  RawClient client(server.port());
  client.send(make_request("GET", "/endless", server.port()));
  ASSERT_TRUE(client.read_head());
  // The client reads nothing more: once the socket buffers are full, no more chunks are pulled.
  int settled = -1;
  ASSERT_TRUE(wait_until([&] {
    int before = f.probe->pulls.load();
    std::this_thread::sleep_for(200ms);
    bool same = f.probe->pulls.load() == before;
    settled = before;
    return same;
  }));
  EXPECT_LT(settled, 1000);  // far below an unbounded buffer: 1000 chunks are 64 MB
  EXPECT_FALSE(f.probe->destroyed.load());
  client.close();
  EXPECT_TRUE(wait_until([&] { return f.probe->destroyed.load(); }, 2000ms));
}

TEST(StreamedBody, AClientThatGoesAwayCancelsThePendingPull) {
  Fixture f;
  TestServer server(f.router());
  RawClient client(server.port());
  client.send(make_request("GET", "/stall", server.port()));
  ASSERT_TRUE(client.read_head());
  EXPECT_EQ(client.read_chunk(), "first");
  ASSERT_TRUE(wait_until([&] { return f.probe->pulls.load() == 2; }));
  client.close();
  EXPECT_TRUE(wait_until([&] { return f.probe->cancelled.load() && f.probe->destroyed.load(); }, 2000ms));
  // The server is still fine.
  EXPECT_EQ(fetch(server.port(), "GET", "/hello")->body, "hi");
}
