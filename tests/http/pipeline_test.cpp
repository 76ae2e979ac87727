// Requests pipelined behind one another on a connection: whatever the first request is, whenever the
// second's body comes (with the whole head, in parts, late, never) and whatever follows it (nothing,
// another request, garbage, the end of the client's stream), every request read in full gets its
// answer, in order, and the connection then does what follows asks for.
#include <gtest/gtest.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/http/support/raw_client.hpp"
#include "tests/http/support/test_bodies.hpp"
#include "tests/http/support/test_server.hpp"

using namespace vireon;
using namespace vireon::testing;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;

namespace {

http::Router router() {
  http::Router r;
  r.get("/hello",
        [](http::RequestContext&) -> asio::awaitable<http::Response> { co_return http::Response::text(200, "hi"); });
  r.post("/echo", [](http::RequestContext& ctx) -> asio::awaitable<http::Response> {
    auto body = co_await ctx.read_body();
    if (!body) co_return std::move(body).error();
    co_return http::Response::text(200, "echo:" + *body);
  });
  r.get("/stream", [](http::RequestContext&) -> asio::awaitable<http::Response> {
    HeaderMap headers;
    headers.insert("content-type", "application/octet-stream");
    co_return http::Response::streamed(200, std::move(headers),
                                       std::make_unique<ListSource>(std::vector<std::string>{"ab", "cd"}, 20ms));
  });
  return r;
}

struct Answer {
  unsigned status = 0;
  std::string body;
  bool keep_alive = true;
};

struct Received {
  std::vector<Answer> answers;  // final answers, in order
  bool continued = false;       // an interim 100 Continue came
  bool closed = false;          // the server closed the connection
};

// Splits the bytes into answers; false when they end in the middle of one.
bool parse_answers(std::string_view bytes, Received& out) {
  out.answers.clear();
  out.continued = false;
  while (!bytes.empty()) {
    bhttp::response_parser<bhttp::string_body> p;
    p.eager(true);
    p.body_limit(boost::none);
    boost::beast::error_code ec;
    while (!p.is_done()) {
      auto n = p.put(asio::buffer(bytes.data(), bytes.size()), ec);
      bytes.remove_prefix(n);
      if (ec || n == 0) return false;
    }
    if (p.get().result_int() == 100) {
      out.continued = true;
      continue;
    }
    out.answers.push_back({p.get().result_int(), p.get().body(), p.keep_alive()});
  }
  return true;
}

// Reads until `count` whole answers are in and, if `then_close`, the server has closed; or until
// the server closes or falls silent.
Received collect(RawClient& client, std::size_t count, bool then_close) {
  Received got;
  std::string bytes;
  for (;;) {
    bool whole = parse_answers(bytes, got);
    if (whole && got.answers.size() >= count && !then_close) return got;
    auto piece = client.read_some();
    if (piece.empty()) {
      got.closed = client.closed_by_server();
      parse_answers(bytes, got);
      return got;
    }
    bytes += piece;
  }
}

enum class First { get, buffered_post, streamed };
enum class Body { none, length, chunked };
enum class Delivery { at_once, split, late, never };
enum class Follows { nothing, request, garbage, end };

struct Case {
  First first;
  Body body;
  Delivery delivery;
  bool expect;
  Follows follows;

  std::string name() const {
    static const char* firsts[] = {"GET", "buffered POST", "streamed answer"};
    static const char* bodies[] = {"no body", "Content-Length body", "chunked body"};
    static const char* deliveries[] = {"at once", "split", "late", "never"};
    static const char* follow[] = {"nothing", "a request", "garbage", "the end"};
    return std::string(firsts[static_cast<int>(first)]) + ", then " + bodies[static_cast<int>(body)] + " " +
           (body == Body::none ? "" : deliveries[static_cast<int>(delivery)]) + (expect ? " with Expect" : "") +
           ", then " + follow[static_cast<int>(follows)];
  }
};

constexpr std::string_view kBody =
    "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\",\"padding\":\"xxxxxxxxxxxxxxxxxxxx\"}";

std::string first_request(First first, std::uint16_t port) {
  switch (first) {
    case First::get: return make_request("GET", "/hello", port);
    case First::buffered_post: return make_request("POST", "/echo", port, {}, std::string("first"));
    case First::streamed: return make_request("GET", "/stream", port);
  }
  return {};
}

Answer first_answer(First first) {
  switch (first) {
    case First::get: return {200, "hi"};
    case First::buffered_post: return {200, "echo:first"};
    case First::streamed: return {200, "abcd"};
  }
  return {};
}

// The second request's head and its body as it goes on the wire.
std::pair<std::string, std::string> second_request(const Case& c, std::uint16_t port) {
  std::string head = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (c.expect) head += "Expect: 100-continue\r\n";
  std::string body;
  if (c.body == Body::length) {
    head += "Content-Length: " + std::to_string(kBody.size()) + "\r\n";
    body = kBody;
  } else if (c.body == Body::chunked) {
    head += "Transfer-Encoding: chunked\r\n";
    body = "10\r\n" + std::string(kBody.substr(0, 16)) + "\r\n" + "3;ext=1\r\n" + std::string(kBody.substr(16, 3)) +
           "\r\n";
    auto rest = kBody.substr(19);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", rest.size());
    body += std::string(size) + "\r\n" + std::string(rest) + "\r\n0\r\nx-trailer: 1\r\n\r\n";
  }
  return {head + "\r\n", body};
}

void run_case(const Case& c, std::uint16_t port) {
  SCOPED_TRACE(c.name());
  const bool body_comes = c.body == Body::none || c.delivery != Delivery::never;
  // A connection whose second body never comes is only checked for silence after its first answer.
  RawClient client(port, !body_comes && c.follows == Follows::nothing ? 500ms : 5000ms);
  ASSERT_TRUE(client.connected());
  auto [head, body] = second_request(c, port);
  std::string opening = first_request(c.first, port) + head;
  if (c.delivery == Delivery::at_once) opening += body;
  client.send(opening);
  if (c.body != Body::none) {
    if (c.delivery == Delivery::split) {
      client.send(body.substr(0, body.size() / 3));
      std::this_thread::sleep_for(20ms);
      client.send(body.substr(body.size() / 3));
    } else if (c.delivery == Delivery::late) {
      std::this_thread::sleep_for(300ms);
      client.send(body);
    }
  }
  switch (c.follows) {
    case Follows::nothing: break;
    case Follows::request: client.send(make_request("GET", "/hello", port)); break;
    case Follows::garbage: client.send("NOT A REQUEST\r\n\r\n"); break;
    case Follows::end: client.shutdown_send(); break;
  }

  std::vector<Answer> expected{first_answer(c.first)};
  if (body_comes) expected.push_back({200, "echo:" + (c.body == Body::none ? std::string() : std::string(kBody))});
  if (!body_comes && c.follows == Follows::end) expected.push_back({400, ""});  // the body never came
  if (body_comes && c.follows == Follows::request) expected.push_back({200, "hi"});
  if (body_comes && c.follows == Follows::garbage) expected.push_back({400, ""});
  const bool closes = c.follows == Follows::end || (body_comes && c.follows == Follows::garbage);

  // A connection that stays open is read until its answers are in, then checked with one more.
  auto got = collect(client, expected.size(), closes);
  ASSERT_EQ(got.answers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got.answers[i].status, expected[i].status) << "answer " << i;
    if (expected[i].status == 200) {
      EXPECT_EQ(got.answers[i].body, expected[i].body) << "answer " << i;
    }
  }
  if (!c.expect) {
    EXPECT_FALSE(got.continued);
  } else if (c.delivery == Delivery::late && c.body != Body::none) {
    EXPECT_TRUE(got.continued);
  }
  EXPECT_EQ(got.closed, closes);
  if (closes) return;
  if (!body_comes) {
    // The handler still waits for the body: nothing more comes (but the go-ahead it asked for).
    std::string more;
    for (auto piece = client.read_some(); !piece.empty(); piece = client.read_some()) more += piece;
    if (more == "HTTP/1.1 100 Continue\r\n\r\n") {
      got.continued = true;
      more.clear();
    }
    EXPECT_EQ(more, "");
    EXPECT_EQ(got.continued, c.expect);
    return;
  }
  auto again = client.exchange("GET", "/hello");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "hi");
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (auto first : {First::get, First::buffered_post, First::streamed})
    for (auto body : {Body::none, Body::length, Body::chunked})
      for (auto delivery : {Delivery::at_once, Delivery::split, Delivery::late, Delivery::never}) {
        if (body == Body::none && delivery != Delivery::at_once) continue;
        for (bool expect : {false, true})
          for (auto follows : {Follows::nothing, Follows::request, Follows::garbage, Follows::end}) {
            // Bytes after a body that never comes would be taken for the body.
            if (delivery == Delivery::never && (follows == Follows::request || follows == Follows::garbage)) continue;
            cases.push_back({first, body, delivery, expect, follows});
          }
      }
  return cases;
}

}  // namespace

TEST(Pipelining, EveryRequestReadInFullIsAnsweredInOrder) {
  TestServer server(router(), {}, 2);
  const auto cases = all_cases();
  // The cases run side by side, a few at a time, each on a connection of its own.
  constexpr std::size_t kAtOnce = 16;
  for (std::size_t begin = 0; begin < cases.size(); begin += kAtOnce) {
    std::vector<std::jthread> runs;
    for (std::size_t i = begin; i < std::min(cases.size(), begin + kAtOnce); ++i)
      runs.emplace_back([&, i] { run_case(cases[i], server.port()); });
  }
}
