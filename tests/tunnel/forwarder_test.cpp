/*
 * Tests run a forwarder against an in-process Upstream that records each request and answers by
 * path. The forwarder is a local server built from ForwarderState and forwarder_router. Each test
 * fetches through the forwarder's port and then checks what the upstream saw, what the client got
 * back, which log lines were captured and which TunnelEvents came out of the shared EventSender.
 * Fixture members are built in declaration order, so rx subscribes before any forwarder exists.
 * Tests expect a request event to come before its response event.
 */
#include "tunnel/forwarder.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/tunnel/support/runtime.hpp"
#include "tests/tunnel/support/stopping_server.hpp"

namespace vireon::tunnel {
namespace {

namespace asio = boost::asio;
using testing::RawResponse;

// One request as the upstream received it; body is empty when read_body yields nothing.
struct Seen {
  std::string method, target, body;
  HeaderMap headers;
};

// A body that yields the given chunks with a pause before each.
class SlowChunks final : public BodySource {
 public:
  // Serves the chunks in order, one per next() call.
  explicit SlowChunks(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  asio::awaitable<BodyChunk> next() override {
    // An empty optional marks the end of the body, and it stays empty on later calls because i_
    // stops at the size.
    if (i_ == chunks_.size()) co_return std::optional<std::string>{};
    // Every chunk waits 50 ms first, so the two-chunk stream takes at least 100 ms and arrives as
    // separate pieces.
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    // With as_tuple a wait error comes back as a value instead of throwing, and it is ignored
    // here, so the chunk is still returned.
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return std::optional<std::string>(chunks_[i_++]);
  }

 private:
  std::vector<std::string> chunks_;
  std::size_t i_ = 0;
};

// The MCP server the forwarder talks to: records every request and answers by path.
class Upstream {
 public:
  // The router's handler captures this. mutex_ and seen_ are declared before server_, so they are
  // built before the server can run the handler and are destroyed after it.
  Upstream() : server_(make_router()) {}
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  // Returns a copy taken under the lock, so callers can read it while the handler keeps appending.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  http::Router make_router() {
    http::Router router;
    // The one handler for every path. It reads the full body and records the request before
    // choosing an answer.
    router.fallback([this](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
      auto body = co_await ctx.read_body();
      const auto& r = ctx.request();
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({r.method, r.target, body ? *body : "", r.headers});
      }
      // The upstream's own origin goes into its answers, so tests can check whether the forwarder
      // replaced it.
      const auto o = origin();
      // A suffix match, so both "/.well-known/..." and "/mcp/.well-known/..." get metadata naming
      // the upstream origin.
      if (r.path.ends_with("/.well-known/oauth-protected-resource") ||
          r.path.ends_with("/.well-known/oauth-authorization-server"))
        co_return http::Response::bytes(200, "application/json",
                                        R"({"resource":")" + o + R"(/mcp","authorization_servers":[")" + o + R"("]})");
      // A 401 whose www-authenticate points at the upstream's metadata. It is sent buffered or
      // streamed, so the header rewrite is tested on both paths.
      if (r.path == "/mcp/unauthorized" || r.path == "/mcp/unauthorized-stream") {
        HeaderMap h;
        h.append("www-authenticate", "Bearer resource_metadata=\"" + o + "/.well-known/oauth-protected-resource\"");
        if (r.path.ends_with("stream")) {
          h.append("content-type", "text/event-stream");
          co_return http::Response::streamed(401, std::move(h),
                                             std::make_unique<SlowChunks>(std::vector<std::string>{"data: x\n\n"}));
        }
        http::Response res = http::Response::text(401, "sign in");
        // Copies the challenge onto the text response, which keeps its own content type.
        for (const auto& p : h.pairs()) res.headers.append(p.name, p.value);
        co_return res;
      }
      if (r.path == "/mcp/stream") {
        HeaderMap h;
        // The content type is in mixed case and carries a parameter. The streaming test still
        // expects a chunked answer.
        h.append("content-type", "Text/Event-Stream; charset=utf-8");
        co_return http::Response::streamed(
            200, std::move(h),
            std::make_unique<SlowChunks>(std::vector<std::string>{"data: one\n\n", "data: two\n\n"}));
      }
      // A redirect that the test expects the forwarder to hand back without fetching the target.
      if (r.path == "/mcp/moved") {
        http::Response res = http::Response::empty(302);
        res.headers.append("location", o + "/mcp/elsewhere");
        co_return res;
      }
      // Two set-cookie headers. The test expects the client to receive only one of them, "b=2".
      if (r.path == "/mcp/cookies") {
        http::Response res = http::Response::text(200, "c");
        res.headers.append("set-cookie", "a=1");
        res.headers.append("set-cookie", "b=2");
        co_return res;
      }
      // The default echo lets tests read from the response body the method and target the upstream
      // received.
      co_return http::Response::text(200, "echo " + r.method + " " + r.target);
    });
    return router;
  }

  std::mutex mutex_;
  std::vector<Seen> seen_;
  testing::TestServer server_;
};

class ForwarderTest : public ::testing::Test {
 protected:
  testing::Runtime runtime;
  Upstream upstream;
  // The 256 is the sender's capacity. Every forwarder made in a test publishes through this same
  // sender.
  EventSender events{256};
  // Subscribing at construction means rx sees every event from forwarders created later in the
  // test.
  sync::BroadcastReceiver<TunnelEvent> rx = events.subscribe();

  // A forwarder for the upstream's URL plus `path`, with the public URL known or not.
  struct Forwarder {
    ForwarderState state;
    testing::StoppingServer server;
  };
  // The public URL is stored in the state before the server starts, so even the first request can
  // use it.
  Forwarder forwarder(const std::string& upstream_url, std::optional<std::string> public_url = std::nullopt) {
    auto state = ForwarderState::make(upstream_url, events);
    if (public_url) state.public_url->set(*public_url);
    return {state, testing::make_stopping_server(forwarder_router(state))};
  }

  // Waits at most five seconds for the next event on rx.
  TunnelEvent next_event() {
    auto r = runtime.run(
        [this]() -> asio::awaitable<sync::RecvResult<TunnelEvent>> { co_return co_await rx.async_recv(); }(),
        std::chrono::seconds(5));
    EXPECT_TRUE(r.has_value());
    return r.value();
  }
};

// With upstream "/mcp/", "/" becomes "/mcp" (no trailing slash), and other paths go under "/mcp",
// for example "/mcp" becomes "/mcp/mcp". OAuth metadata and "/oauth/..." paths go to the origin
// root, while a bare "/.well-known" does not. Queries and percent escapes pass through unchanged.
TEST_F(ForwarderTest, PathsMapOntoTheServerUrlOrItsOrigin) {
  auto f = forwarder(upstream.origin() + "/mcp/");
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/mcp"},
      {"/mcp", "/mcp/mcp"},
      {"/?a=b", "/mcp/?a=b"},
      {"/.well-known/oauth-authorization-server?x=1", "/.well-known/oauth-authorization-server?x=1"},
      {"/oauth/token", "/oauth/token"},
      {"/.well-known", "/mcp/.well-known"},
      {"/tools/call?x=%20y", "/mcp/tools/call?x=%20y"},
  };
  for (const auto& [path, target] : cases) {
    auto res = testing::fetch(f.server->port(), "GET", path);
    ASSERT_TRUE(res) << path;
    // back() is the request this fetch caused, because requests run one at a time.
    EXPECT_EQ(upstream.seen().back().target, target) << path;
  }
}

// PROPFIND checks that any method passes through. "te" is dropped as hop-by-hop, the header
// holding non-ASCII bytes is dropped, and host is set to the upstream's host:port.
TEST_F(ForwarderTest, MethodHeadersAndBodyArePassedOn) {
  auto f = forwarder(upstream.origin() + "/mcp");
  auto res =
      testing::fetch(f.server->port(), "PROPFIND", "/x",
                     {{"x-custom", "1"}, {"connection", "keep-alive"}, {"te", "trailers"}, {"x-bad", "caf\xc3\xa9"}},
                     std::string("payload"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200u);
  EXPECT_EQ(res->body, "echo PROPFIND /mcp/x");
  const auto seen = upstream.seen().back();
  EXPECT_EQ(seen.method, "PROPFIND");
  EXPECT_EQ(seen.body, "payload");
  EXPECT_EQ(seen.headers.get("x-custom"), "1");
  EXPECT_FALSE(seen.headers.contains("te"));
  EXPECT_FALSE(seen.headers.contains("x-bad"));
  EXPECT_EQ(seen.headers.get("host"), upstream.origin().substr(7));

  // Capture starts here, so the counts below cover only the cookie exchange.
  testing::LogCapture log("debug");
  auto cookies = testing::fetch(f.server->port(), "GET", "/cookies",
                                {{"authorization", "Bearer tok-secret"}, {"cookie", "sid=cookie-secret"}});
  ASSERT_TRUE(cookies);
  // The upstream sent "a=1" and then "b=2". The client gets one header, the later one.
  EXPECT_EQ(cookies->headers.get_all("set-cookie").size(), 1u);
  EXPECT_EQ(cookies->headers.get("set-cookie"), "b=2");
  EXPECT_EQ(upstream.seen().back().headers.get("authorization"), "Bearer tok-secret");
  // Both events that list headers show the credentials' names, never their values.
  auto sent =
      log.matching({"DEBUG", "tunnel: request body + headers", "authorization=<redacted>", "cookie=<redacted>"});
  EXPECT_EQ(sent.size(), 1u);
  ASSERT_TRUE(log.wait_for({"INFO", "tunnel: upstream headers received", "set-cookie=<redacted>"}));
  // No captured line may hold a credential or the cookie value, whatever its level.
  for (const auto& line : log.lines()) {
    for (std::string_view secret : {"tok-secret", "cookie-secret", "b=2"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(ForwarderTest, RedirectsArePassedBackNotFollowed) {
  auto f = forwarder(upstream.origin() + "/mcp");
  auto res = testing::fetch(f.server->port(), "GET", "/moved");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302u);
  EXPECT_EQ(res->header("location"), upstream.origin() + "/mcp/elsewhere");
  // One request means the forwarder never fetched "/mcp/elsewhere" itself.
  EXPECT_EQ(upstream.seen().size(), 1u);
}

// The request event carries the client's path "/rpc?q=1" and leaves out host. The response event
// shares its id and previews the echo of the upstream target "/mcp/rpc?q=1".
TEST_F(ForwarderTest, ABufferedExchangePublishesRequestThenResponse) {
  auto f = forwarder(upstream.origin() + "/mcp");
  auto res = testing::fetch(f.server->port(), "POST", "/rpc?q=1", {{"content-type", "application/json"}},
                            std::string(R"({"jsonrpc":"2.0","id":1})"));
  ASSERT_TRUE(res);
  auto request = std::get<TunnelRequestEvent>(next_event());
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/rpc?q=1");
  EXPECT_EQ(request.body_preview, R"({"jsonrpc":"2.0","id":1})");
  EXPECT_EQ(request.id.size(), 36u);
  bool has_content_type = false, has_host = false;
  for (const auto& h : request.headers) {
    has_content_type |= h.name == "content-type";
    has_host |= h.name == "host";
  }
  EXPECT_TRUE(has_content_type);
  EXPECT_FALSE(has_host);
  auto response = std::get<TunnelResponseEvent>(next_event());
  EXPECT_EQ(response.id, request.id);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body_preview, "echo POST /mcp/rpc?q=1");
  EXPECT_GE(response.ts, request.ts);
}

TEST_F(ForwarderTest, OAuthMetadataNamesThePublicOriginOnceItIsKnown) {
  testing::LogCapture log("info");
  const std::string public_origin = "http://alpha.localhost:9";
  struct Case {
    const char* path;
    bool public_known;
    bool rewritten;
  };
  const Case cases[] = {
      {"/.well-known/oauth-protected-resource", true, true},
      {"/.well-known/oauth-protected-resource?x=1", true, true},
      {"/mcp/.well-known/oauth-authorization-server", true, true},
      {"/x/.well-known/oauth-protected-resource", true, false},
      {"/.well-known/oauth-protected-resource", false, false},
  };
  for (const auto& c : cases) {
    auto f = forwarder(upstream.origin() + "/mcp",
                       c.public_known ? std::optional<std::string>(public_origin + "/") : std::nullopt);
    auto res = testing::fetch(f.server->port(), "GET", c.path);
    ASSERT_TRUE(res) << c.path;
    // Counts as rewritten only if the public origin with "/mcp" appears and the upstream origin
    // appears nowhere.
    const bool names_public = res->body.find(public_origin + "/mcp") != std::string::npos &&
                              res->body.find(upstream.origin()) == std::string::npos;
    EXPECT_EQ(names_public, c.rewritten) << c.path << ": " << res->body;
  }
  EXPECT_EQ(log.matching({"tunnel: rewrote OAuth metadata " + upstream.origin() + " -> " + public_origin}).size(), 3u);
}

// Both the buffered and the streamed 401 get the public origin in the header, with the URL's
// trailing slash not doubled.
TEST_F(ForwarderTest, WwwAuthenticateNamesThePublicOriginStreamedOrNot) {
  auto f = forwarder(upstream.origin() + "/mcp", "http://alpha.localhost:9/");
  for (const char* path : {"/unauthorized", "/unauthorized-stream"}) {
    auto res = testing::fetch(f.server->port(), "GET", path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401u);
    EXPECT_EQ(res->headers.get("www-authenticate"),
              "Bearer resource_metadata=\"http://alpha.localhost:9/.well-known/oauth-protected-resource\"")
        << path;
  }
}

// A streamed answer goes out chunked without content-length. The request event is published before
// the body is read. The response event comes only after the stream ends and previews the whole
// body.
TEST_F(ForwarderTest, AStreamedAnswerPublishesItsResponseWhenTheStreamEnds) {
  testing::LogCapture log("info");
  auto f = forwarder(upstream.origin() + "/mcp");
  testing::RawClient client(f.server->port());
  ASSERT_TRUE(client.send(testing::make_request("GET", "/stream", f.server->port())));
  auto head = client.read_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("transfer-encoding"), "chunked");
  EXPECT_FALSE(head->headers.contains("content-length"));
  auto request = std::get<TunnelRequestEvent>(next_event());
  std::string body;
  // Stops at the empty final chunk or at a read failure.
  for (auto chunk = client.read_chunk(); chunk && !chunk->empty(); chunk = client.read_chunk()) body += *chunk;
  EXPECT_EQ(body, "data: one\n\ndata: two\n\n");
  auto response = std::get<TunnelResponseEvent>(next_event());
  EXPECT_EQ(response.id, request.id);
  EXPECT_EQ(response.body_preview, "data: one\n\ndata: two\n\n");
  // 22 bytes is "data: one\n\n" (11) plus "data: two\n\n" (11).
  EXPECT_TRUE(log.wait_for({"tunnel: upstream stream ended", "end_reason=StreamEnded", "bytes=22"}));
  EXPECT_EQ(log.matching({"tunnel: upstream headers received", "streaming=true", "status=200 OK"}).size(), 1u);
}

TEST_F(ForwarderTest, AnUnreachableServerGives502AndAFailureEvent) {
  auto f = forwarder("http://127.0.0.1:1/mcp");
  auto res = testing::fetch(f.server->port(), "GET", "/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502u);
  EXPECT_EQ(res->header("content-type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(res->body.starts_with("upstream failed: ")) << res->body;
  (void)next_event();
  auto response = std::get<TunnelResponseEvent>(next_event());
  EXPECT_EQ(response.status, 502);
  EXPECT_TRUE(response.headers.empty());
  // substr(17) removes "upstream failed: " (17 characters), so the event carries the same error
  // text under a different prefix.
  EXPECT_EQ(response.body_preview, "upstream connection failed: " + res->body.substr(17));
}

}  // namespace
}  // namespace vireon::tunnel
