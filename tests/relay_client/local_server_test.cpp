// The whole road with the real tunnel HTTP client: public client → stand-in relay → tunnel client →
// a real local HTTP server, and back.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "client/tunnel_http_client.hpp"
#include "public_client.hpp"
#include "tests/http/support/test_server.hpp"
#include "tunnel_fixture.hpp"

namespace {

using namespace vireon;
using namespace vireon::relay_client::test;
namespace asio = boost::asio;

// A body the test hands out piece by piece.
class GatedBody : public BodySource {
 public:
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<std::string>)>;
  explicit GatedBody(std::shared_ptr<Channel> c) : channel_(std::move(c)) {}
  asio::awaitable<BodyChunk> next() override {
    // Each receive yields one piece; the test sends nullopt to end the body, and a channel error
    // becomes an unexpected with its message.
    auto [ec, piece] = co_await channel_->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return unexpected(ec.message());
    co_return std::move(piece);
  }

 private:
  std::shared_ptr<Channel> channel_;
};

// What the local server saw of the last request.
struct Seen {
  // Handlers run on the local server's threads while the test reads these fields, so both sides
  // take the mutex.
  std::mutex mutex;
  std::string method, target, host, x_a, body;
  int callbacks = 0;  // requests to the redirect's target
};

class LocalServer : public ::testing::Test {
 protected:
  LocalServer() : server_(make_router()) {}

  http::Router make_router() {
    http::Router router;
    // The handler reads gate_ when a request arrives, so a test must set gate_ before sending to
    // /stream.
    router.get("/stream", [this](http::RequestContext&) -> asio::awaitable<http::Response> {
      co_return http::Response::streamed(200, {}, std::make_unique<GatedBody>(gate_));
    });
    router.get("/login", [](http::RequestContext&) -> asio::awaitable<http::Response> {
      http::Response res = http::Response::text(302, "");
      res.headers.append("location", "/callback?code=one-time");
      co_return res;
    });
    router.get("/callback", [this](http::RequestContext&) -> asio::awaitable<http::Response> {
      {
        std::lock_guard lock(seen_.mutex);
        ++seen_.callbacks;
      }
      co_return http::Response::text(200, "code spent");
    });
    // Every other path records the request and echoes its body with status 201 and two Set-Cookie
    // values; an unreadable body is recorded as a marker and echoed as empty.
    router.fallback([this](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
      auto body = co_await ctx.read_body();
      {
        std::lock_guard lock(seen_.mutex);
        const auto& r = ctx.request();
        seen_.method = r.method;
        seen_.target = r.target;
        seen_.host = std::string(r.headers.get("host").value_or(""));
        seen_.x_a = std::string(r.headers.get("x-a").value_or(""));
        seen_.body = body ? *body : "<unreadable>";
      }
      http::Response res = http::Response::text(201, "echo: " + (body ? *body : std::string()));
      res.headers.append("set-cookie", "a=1");
      res.headers.append("set-cookie", "b=2");
      co_return res;
    });
    return router;
  }

  // Connects the tunnel with the real client to the local server (or to `port`).
  void connect(std::uint16_t port = 0) {
    // The tunnel named alpha runs the real HTTP client with the standard head timeout toward the
    // chosen port.
    auto url = tunnel_.connect(std::string("alpha"), TunnelFixture::kToken, relay_client::kHeadTimeout,
                               relay_client::make_tunnel_http_client(tunnel_.runtime_.io().get_executor()),
                               port ? port : server_.port());
    ASSERT_TRUE(url.has_value()) << url.error();
  }
  // The Host that routes a public request to the tunnel alpha on the relay's public port.
  std::string host() const { return "alpha.localhost:" + std::to_string(tunnel_.relay_.public_port()); }

  Seen seen_;
  vireon::testing::TestServer server_;
  std::shared_ptr<GatedBody::Channel> gate_;  // uses the server's context: goes before it
  TunnelFixture tunnel_;
};

TEST_F(LocalServer, BodyRoundTrip) {
  connect();
  struct Case {
    std::string method, body;
  };
  // The cases cover a multi-byte character, a 100,000-byte body, and a lower-case method with an
  // empty body.
  const Case cases[] = {{"POST", "hello tunnel \xf0\x9f\x9a\x87"}, {"PUT", std::string(100'000, 'z')}, {"get", ""}};
  for (const auto& c : cases) {
    // A new public connection for each case.
    PublicClient pub(tunnel_.relay_.public_port());
    pub.send(c.method, "/echo?x=1", host(), c.body, {{"x-a", "seen"}, {"connection", "keep-alive"}});
    ASSERT_TRUE(pub.read_head()) << c.method;
    EXPECT_EQ(pub.status(), 201u);
    EXPECT_EQ(pub.field("set-cookie"), "b=2");  // one value per name: the last
    ASSERT_TRUE(pub.read_to_end());
    EXPECT_EQ(pub.body(), "echo: " + c.body);
    std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(seen_.method, c.method);  // "get" stays an extension method
    EXPECT_EQ(seen_.target, "/echo?x=1");
    // The local server sees its own host, not the public one.
    EXPECT_EQ(seen_.host, "localhost:" + std::to_string(server_.port()));
    EXPECT_EQ(seen_.x_a, "seen");
    EXPECT_EQ(seen_.body, c.body);
  }
}

TEST_F(LocalServer, StreamedAnswerReachesThePublicClientAsItComes) {
  // The channel holds 16 pieces, so try_send does not block in this test.
  gate_ = std::make_shared<GatedBody::Channel>(server_.io().get_executor(), 16);
  connect();
  PublicClient pub(tunnel_.relay_.public_port());
  pub.send("GET", "/stream", host());
  gate_->try_send(boost::system::error_code{}, std::string("data: first\n\n"));
  ASSERT_TRUE(pub.read_head());
  // The first piece, 13 bytes, must arrive before the second is sent, which shows pieces are
  // forwarded as they come rather than after the body ends.
  ASSERT_TRUE(pub.read_body_at_least(13));
  EXPECT_EQ(pub.body(), "data: first\n\n");
  gate_->try_send(boost::system::error_code{}, std::string("data: second\n\n"));
  // nullopt ends the body, which lets read_to_end finish.
  gate_->try_send(boost::system::error_code{}, std::nullopt);
  ASSERT_TRUE(pub.read_to_end());
  EXPECT_EQ(pub.body(), "data: first\n\ndata: second\n\n");
}

// A redirect (an OAuth flow's, say) goes back to the public caller as it is: following it here
// would spend the one-time code and hand the caller the wrong answer.
TEST_F(LocalServer, RedirectGoesBackToThePublicCallerUnfollowed) {
  connect();
  PublicClient pub(tunnel_.relay_.public_port());
  pub.send("GET", "/login", host());
  ASSERT_TRUE(pub.read_head());
  EXPECT_EQ(pub.status(), 302u);
  EXPECT_EQ(pub.field("location"), "/callback?code=one-time");
  ASSERT_TRUE(pub.read_to_end());
  std::lock_guard lock(seen_.mutex);
  // No request reached /callback, so the tunnel client did not follow the redirect.
  EXPECT_EQ(seen_.callbacks, 0);
}

// The relay passes the path on as the public request had it; blanks in it are sent encoded.
TEST_F(LocalServer, APathWithBlanksReachesTheLocalServerEncoded) {
  connect();
  // Sent straight over the relay link, so the raw path with blanks reaches the tunnel client
  // unchanged.
  ASSERT_TRUE(tunnel_.relay_.send_text("alpha", relay_client::serialize_tunnel_message(relay_client::TunnelRequest{
                                                    "blank", "GET", "/a b?q=c d", {}, std::nullopt})));
  // frames_for collects what the tunnel client sent back for this id; the head comes first.
  ASSERT_TRUE(eventually([&] { return !tunnel_.frames_for("blank").empty(); }));
  auto head = relay_client::deserialize_tunnel_message(tunnel_.frames_for("blank").front());
  ASSERT_TRUE(head.has_value());
  ASSERT_TRUE(std::holds_alternative<relay_client::ResponseHead>(*head)) << tunnel_.frames_for("blank").front();
  EXPECT_EQ(std::get<relay_client::ResponseHead>(*head).status, 201u);
  std::lock_guard lock(seen_.mutex);
  // Each blank arrives as %20 in both the path and the query.
  EXPECT_EQ(seen_.target, "/a%20b?q=c%20d");
}

TEST_F(LocalServer, UnreachableLocalServer) {
  boost::asio::io_context io;
  // Binding and then closing a probe takes a port that nothing listens on during the test.
  // Connecting to it fails, and the relay answers 502 with the upstream error text.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
  auto free_port = probe.local_endpoint().port();
  probe.close();
  connect(free_port);
  PublicClient pub(tunnel_.relay_.public_port());
  pub.send("GET", "/", host());
  ASSERT_TRUE(pub.read_head());
  EXPECT_EQ(pub.status(), 502u);
  ASSERT_TRUE(pub.read_to_end());
  EXPECT_TRUE(pub.body().starts_with("upstream error: ")) << pub.body();
}

}  // namespace
