// Connection handling: HTTP/2 preface, malformed heads, header time-out, close rules.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <memory>
#include <stdexcept>
#include <thread>

#include "http/connection.hpp"

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_bodies.hpp"
#include "tests/http/support/test_server.hpp"
#include "tests/support/log_capture.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

http::Router simple_router() {
  http::Router r;
  r.get("/hello",
        [](http::RequestContext&) -> asio::awaitable<http::Response> { co_return http::Response::text(200, "hi"); });
  r.get("/throws", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    throw std::runtime_error("boom");
    co_return http::Response::empty(200);
  });
  r.post("/ignores-body", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return http::Response::text(200, "ignored");
  });
  r.post("/echo", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto body = co_await ctx.read_body();
    if (!body) co_return std::move(body).error();
    co_return http::Response::text(200, *body);
  });
  return r;
}

// Everything the server sends until it closes the connection.
std::string read_until_closed(RawClient& client) {
  std::string answer;
  for (std::string piece = client.read_some(); !piece.empty(); piece = client.read_some()) answer += piece;
  return answer;
}

}  // namespace

TEST(Connection, Http2PrefaceIsClosedWithATraceEvent) {
  LogCapture logs;
  TestServer server(simple_router());
  RawClient client(server.port());
  client.send(std::string_view("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\0\x04\0\0\0\0\0", 33));
  EXPECT_TRUE(client.closed_by_server());
  EXPECT_TRUE(wait_until([&] { return !logs.matching({"TRACE", "HTTP/2 is not supported"}).empty(); }));
}

TEST(Connection, MalformedHeadsAreRefusedAndClosed) {
  TestServer server(simple_router());
  struct Case {
    std::string raw;
    unsigned status;
  } cases[] = {
      {"NOT HTTP AT ALL\r\n\r\n", 400},
      {"GET /hello HTTP/1.1\r\nBad Header\r\n\r\n", 400},
      {"GET /hello HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"GET /hello HTTP/3.0\r\nHost: x\r\n\r\n", 505},
      {"GET /hello HTTP/1.2\r\nHost: x\r\n\r\n", 505},
      // Not a version at the version's place: a malformed line, not an unsupported version.
      {"GET /hello /extra HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /hello HTTP/1.1\nX-Other: HTTP/2.0\r\n\r\n", 400},
      {"GET /hello HTTP/x.y\r\nHost: x\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    RawClient client(server.port());
    client.send(c.raw);
    auto res = client.read_response();
    ASSERT_TRUE(res) << c.raw.substr(0, 30);
    EXPECT_EQ(res->status, c.status) << c.raw.substr(0, 30);
    EXPECT_TRUE(client.closed_by_server());
  }
}

// A body whose end cannot be found as the head frames it is refused, and the connection closed
// (its bytes must not be read as another request).
TEST(Connection, BodyFramingTheServerCannotReadIsRefusedAndClosed) {
  TestServer server(simple_router());
  const std::string chunked_body = "2\r\n{}\r\n0\r\n\r\n";
  struct Case {
    std::string name, fields, body;
    unsigned status;
  } cases[] = {
      {"codings that do not end in chunked", "Transfer-Encoding: chunked, gzip\r\n", chunked_body, 400},
      {"a coding that only looks like chunked", "Transfer-Encoding: xchunked\r\n", chunked_body, 400},
      {"an unknown coding before chunked", "Transfer-Encoding: gzip, chunked\r\n", chunked_body, 501},
      {"the same over two fields", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked_body, 501},
      {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", chunked_body, 400},
      {"chunked framing with bare line feeds", "Transfer-Encoding: chunked\r\n", "2;x=y\n{}\n0\n\n", 400},
      {"a chunk whose data runs past its size", "Transfer-Encoding: chunked\r\n", "2\r\n{}}\r\n0\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\n" + c.fields + "\r\n" + c.body +
                make_request("GET", "/hello", server.port()));
    auto res = client.read_response();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->header("connection"), "close");
    EXPECT_TRUE(client.closed_by_server());
  }
}

// Empty lines before a request line are passed over: at the start, and after a body.
TEST(Connection, EmptyLinesBeforeARequestAreIgnored) {
  TestServer server(simple_router());
  RawClient client(server.port());
  client.send("\r\n" + make_request("GET", "/hello", server.port()) +
              make_request("POST", "/echo", server.port(), {}, std::string("{}")) + "\r\n" +
              make_request("GET", "/hello", server.port()));
  for (std::string_view body : {"hi", "{}", "hi"}) {
    auto res = client.read_response();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, body);
  }
  // One sent on its own, with the rest of the request coming later.
  client.send("\r\n");
  std::this_thread::sleep_for(50ms);
  auto res = client.exchange("GET", "/hello");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hi");
  // The empty line that ends a head is not one of them, also when it comes on its own.
  client.send("GET /hello HTTP/1.1\r\n");
  std::this_thread::sleep_for(50ms);
  client.send("\r\n");
  res = client.read_response();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hi");
}

TEST(Connection, CloseRules) {
  TestServer server(simple_router());
  {  // the client asks for close
    RawClient client(server.port());
    auto res = client.exchange("GET", "/hello", {{"Connection", "close"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->header("connection"), "close");
    EXPECT_TRUE(client.closed_by_server());
  }
  {  // HTTP/1.0 without keep-alive
    RawClient client(server.port());
    client.send("GET /hello HTTP/1.0\r\nHost: x\r\n\r\n");
    auto res = client.read_response();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "hi");
    EXPECT_TRUE(client.closed_by_server());
  }
  {  // HTTP/1.0 with keep-alive
    RawClient client(server.port());
    for (int i = 0; i < 2; ++i) {
      client.send("GET /hello HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n\r\n");
      auto res = client.read_response();
      ASSERT_TRUE(res) << i;
      EXPECT_EQ(res->header("connection"), "keep-alive");
    }
  }
  {  // a body the handler never read: the connection is not reused
    RawClient client(server.port());
    auto res = client.exchange("POST", "/ignores-body", {}, std::string(1000, 'b'));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "ignored");
    EXPECT_EQ(res->header("connection"), "close");
    EXPECT_TRUE(client.closed_by_server());
  }
}

TEST(Connection, AHandlerThatThrowsAbandonsItsRequest) {
  TestServer server(simple_router());
  RawClient client(server.port());
  client.send(make_request("GET", "/throws", server.port()));
  EXPECT_FALSE(client.read_response());
  // The server keeps serving others.
  auto res = fetch(server.port(), "GET", "/hello");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hi");
}

TEST(Connection, HeaderTimeOutClosesSlowHeadsButNotIdleConnections) {
  http::ServeOptions options;
  options.header_timeout = 300ms;
  TestServer server(simple_router(), options);

  RawClient slow(server.port());
  RawClient idle(server.port());
  auto start = std::chrono::steady_clock::now();
  slow.send("GET /hello HTTP/1.1\r\nHo");
  EXPECT_TRUE(slow.closed_by_server());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);

  // The idle connection, which has sent nothing, outlived the head time-out and still serves.
  std::this_thread::sleep_for(100ms);
  auto res = idle.exchange("GET", "/hello");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hi");
  // Between requests the time-out does not run either.
  std::this_thread::sleep_for(400ms);
  auto again = idle.exchange("GET", "/hello");
  ASSERT_TRUE(again);
}

TEST(Connection, StatusLineCarriesTheRegisteredPhraseOrAnEmptyOne) {
  auto code_of = [](http::RequestContext& ctx) {
    return static_cast<std::uint16_t>(std::stoi(std::string(*ctx.param("code"))));
  };
  http::Router r;
  r.get("/whole/{code}", [code_of](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    co_return http::Response::text(code_of(ctx), "body");
  });
  r.get("/stream/{code}", [code_of](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    co_return http::Response::streamed(code_of(ctx), {},
                                       std::make_unique<ListSource>(std::vector<std::string>{"body"}));
  });
  TestServer server(std::move(r));
  struct Case {
    unsigned code;
    std::string_view line;
  } cases[] = {
      {200, "HTTP/1.1 200 OK"},        {418, "HTTP/1.1 418 I'm a teapot"},
      {425, "HTTP/1.1 425 Too Early"}, {511, "HTTP/1.1 511 Network Authentication Required"},
      {299, "HTTP/1.1 299 "},          {600, "HTTP/1.1 600 "},
      {999, "HTTP/1.1 999 "},
  };
  for (const auto& c : cases) {
    for (std::string_view kind : {"whole", "stream"}) {
      RawClient client(server.port());
      client.send(make_request("GET", std::string("/") + std::string(kind) + "/" + std::to_string(c.code),
                               server.port(), {{"Connection", "close"}}));
      const std::string answer = read_until_closed(client);
      EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.line) << kind;
      const std::string_view ending = kind == "whole" ? "\r\n\r\nbody" : "\r\n\r\n4\r\nbody\r\n0\r\n\r\n";
      EXPECT_TRUE(answer.ends_with(ending)) << kind << "\n" << answer;
    }
  }
  // The whole head of an answer, byte for byte.
  RawClient client(server.port());
  client.send(make_request("GET", "/whole/600", server.port(), {{"Connection", "close"}}));
  EXPECT_EQ(
      read_until_closed(client),
      "HTTP/1.1 600 \r\ncontent-type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbody");
}

// A context that ends (its owner is going down) while a kept-alive connection on it waits for the
// next request lets the connection go with what waited on it: its socket closes.
TEST(ConnectionLifetime, IdleConnectionIsReleasedWithItsContext) {
  auto context = std::make_unique<asio::io_context>(1);
  // Made on the context, so it must go before it.
  auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(
      *context, asio::ip::tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor->local_endpoint().port();
  auto router = std::make_shared<const http::Router>(simple_router());
  std::thread runner([&] {
    asio::ip::tcp::socket socket(*context);
    acceptor->accept(socket);
    auto connection = std::make_shared<http::Connection>(std::move(socket), router, http::ServeOptions{});
    auto slot = connection->cancel_slot();
    asio::co_spawn(connection->executor(), connection->run(),
                   asio::bind_cancellation_slot(slot, [connection](std::exception_ptr) {}));
    context->run();
  });
  RawClient client(port);
  auto answer = client.exchange("GET", "/hello");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  context->stop();
  runner.join();
  acceptor.reset();
  context.reset();
  EXPECT_TRUE(client.closed_by_server());
}
