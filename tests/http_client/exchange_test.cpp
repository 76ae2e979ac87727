// Requests as they reach the server, answers as they reach the caller, redirects, the pool.
#include <gmock/gmock.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "client_fixture.hpp"

namespace vireon::http_client::testing {
namespace {

using ::testing::ElementsAre;

// Tests the client end to end against in-process test servers. Each test scripts a TestServer
// handler that records or shapes the raw request. It then makes a client with make_client,
// optionally with ClientSettings, and drives fetch or async_send to completion through run. It
// checks both what the server recorded and what Fetched reports. ExchangeTest and each
// case-parameterized suite run once per kPaths entry. TestServer's connection count shows whether
// the pool reused a connection or opened a new one.
class ExchangeTest : public PathTest {};

// A server that records each request and answers it with the request's body.
struct EchoServer {
  // Filled from the server's handler; tests read it with all() once the fetch has returned.
  Recorder seen;
  // The handler captures this, so an EchoServer must stay where it was built. Because seen is
  // declared first, it is built before the server starts and destroyed after the server stops.
  TestServer server{answer_each([this](const RawRequest& r) {
    seen.add(r);
    // The reply echoes the method in X-Method and the request body as the answer body.
    return http_answer(200, {"X-Method: " + r.method}, r.body);
  })};
};

// body is what the request sets, with nullopt meaning none; body_sent is what the server must
// receive; content_length is the expected header value.
struct MethodCase {
  std::string method;
  // nullopt and an engaged empty string differ on the wire: GET with nullopt sends no
  // Content-Length, while PATCH with "" sends Content-Length 0.
  std::optional<std::string> body;
  std::string body_sent;
  std::string content_length;  // "" when none is sent
};

class MethodTest : public PathCaseTest<MethodCase> {};

TEST_P(MethodTest, MethodAndBodyReachTheServerVerbatim) {
  const MethodCase& c = param();
  EchoServer echo;
  HttpClient client = make_client();
  // The query is part of the target and must arrive unchanged.
  ClientRequest request = request_to(echo.server.url("/path?q=1"), c.method);
  request.body = c.body;
  Fetched got = run(fetch(client, request));
  ASSERT_TRUE(got.ok) << (got.error ? got.error->text() : got.body_error);
  EXPECT_EQ(got.status, 200u);
  auto seen = echo.seen.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, c.method);
  EXPECT_EQ(seen[0].target, "/path?q=1");
  EXPECT_EQ(seen[0].body, c.body_sent);
  // get yields an empty string for a missing header, so has is checked too, to tell "absent" from
  // "present but empty".
  EXPECT_EQ(seen[0].get("content-length"), c.content_length);
  EXPECT_EQ(seen[0].has("content-length"), !c.content_length.empty());
  // An answer to HEAD carries no body, so the caller gets an empty one even though the server
  // echoed nothing either way.
  EXPECT_EQ(got.body, c.method == "HEAD" ? "" : c.body_sent);
}

// Each case runs for every kPaths entry. POST without a body still sends Content-Length 0, unlike
// GET, DELETE and OPTIONS. Lowercase "get" and the extension method PROPFIND must be sent exactly
// as written.
INSTANTIATE_TEST_SUITE_P(
    Methods, MethodTest,
    ::testing::Combine(
        kPaths,
        ::testing::Values(MethodCase{"GET", std::nullopt, "", ""}, MethodCase{"GET", std::string("q"), "q", "1"},
                          MethodCase{"POST", std::string("{\"a\":1}"), "{\"a\":1}", "7"},
                          MethodCase{"POST", std::nullopt, "", "0"}, MethodCase{"PUT", std::string("x"), "x", "1"},
                          MethodCase{"DELETE", std::nullopt, "", ""},
                          MethodCase{"PATCH", std::string(""), "", "0"},
                          MethodCase{"PROPFIND", std::string("<a/>"), "<a/>", "4"},
                          MethodCase{"get", std::nullopt, "", ""}, MethodCase{"OPTIONS", std::nullopt, "", ""},
                          // the answer to HEAD has a length but no body; the client must not wait for one
                          MethodCase{"HEAD", std::nullopt, "", ""})));

TEST_P(ExchangeTest, RequestHeadersKeepOrderAndRepeatsAndNothingIsAdded) {
  EchoServer echo;
  HttpClient client = make_client();
  ClientRequest request = request_to(echo.server.url("/"), "POST");
  // The repeated x-a must keep both positions, and the empty value must be sent. The caller's
  // Content-Length of 99 must not reach the server.
  request.headers = {{"x-a", "1"},
                     {"X-B", "2"},
                     {"x-a", "3"},
                     {"x-empty", ""},
                     {"Content-Length", "99"},
                     {"content-type", "application/json"}};
  request.body = std::string(2 * 1024 * 1024, 'b');  // large enough for curl to want "Expect: 100-continue"
  Fetched got = run(fetch(client, request));
  ASSERT_TRUE(got.ok);
  auto seen = echo.seen.all();
  ASSERT_EQ(seen.size(), 1u);
  std::vector<std::string> names;
  for (const auto& h : seen[0].headers) names.push_back(h.name + "=" + h.value);
  // Host comes first, then the caller's headers in their order. The caller's Content-Length is
  // gone, and a computed one (2 * 1024 * 1024 = 2097152) comes last, after content-type. No Expect
  // header appears despite the large body.
  EXPECT_THAT(names, ElementsAre("Host=127.0.0.1:" + std::to_string(echo.server.port()), "x-a=1", "X-B=2", "x-a=3",
                                 "x-empty=", "content-type=application/json", "Content-Length=2097152"));
  EXPECT_EQ(seen[0].body.size(), 2u * 1024 * 1024);
}

// A request written in braces right inside the co_await expression. g++ 12 mishandles a braced
// aggregate temporary there (the callee gets an object that was never built, and the built one is
// destroyed under it), so the request type must not be an aggregate.
TEST_P(ExchangeTest, BracedRequestInsideTheAwaitArrivesIntact) {
  EchoServer echo;
  HttpClient client = make_client();
  // The path and header value are long strings, and the body is written inline so it is a
  // temporary inside the await.
  const std::string url = echo.server.url("/a-path-long-enough-to-live-on-the-heap");
  const std::vector<HeaderPair> headers{{"x-header-long-enough-for-the-heap", std::string(40, 'v')}};
  // Three rounds, so that a request that arrives intact by chance once is unlikely to pass every
  // time.
  for (int i = 0; i < 3; ++i) {
    auto status = run([&]() -> asio::awaitable<unsigned> {
      // The fields in brace order are method, URL, headers, body, and a last optional left empty.
      auto answer = co_await client.async_send({"PUT", url, headers, std::string(100, 'b'), std::nullopt});
      // 0 marks a failed send and 1 a body that did not round-trip, so the status check below
      // tells the two apart from a real 200.
      if (!answer) co_return 0u;
      auto body = co_await async_read_all(*answer->body);
      co_return body&&* body == std::string(100, 'b') ? answer->status : 1u;
    }());
    EXPECT_EQ(status, 200u);
  }
  auto seen = echo.seen.all();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/a-path-long-enough-to-live-on-the-heap");
    EXPECT_EQ(r.get("x-header-long-enough-for-the-heap"), std::string(40, 'v'));
    EXPECT_EQ(r.body, std::string(100, 'b'));
  }
}

TEST_P(ExchangeTest, DefaultAcceptOnlyWhenAskedForAndNeverOverTheCallers) {
  EchoServer echo;
  ClientSettings with_default;
  with_default.default_accept = "*/*";
  HttpClient plain = make_client();
  HttpClient defaulting = make_client(with_default);
  ClientRequest bare = request_to(echo.server.url("/"));
  ClientRequest own = bare;
  own.headers = {{"Accept", "text/event-stream"}};
  // The servers see, in order: bare from plain, bare from defaulting, own from plain, own from
  // defaulting. These map to seen[0] through seen[3].
  for (auto* r : {&bare, &own}) {
    ASSERT_TRUE(run(fetch(plain, *r)).ok);
    ASSERT_TRUE(run(fetch(defaulting, *r)).ok);
  }
  auto seen = echo.seen.all();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].has("accept"));
  // The default Accept is added only by the client configured with one, and only when the caller
  // sent none.
  EXPECT_EQ(seen[1].get("accept"), "*/*");
  EXPECT_EQ(seen[2].get("accept"), "text/event-stream");
  // The caller's own Accept wins over the configured default.
  EXPECT_EQ(seen[3].get("accept"), "text/event-stream");
  // The client adds none of these headers on its own, for any of the four requests.
  for (const auto& r : seen) {
    EXPECT_FALSE(r.has("accept-encoding"));
    EXPECT_FALSE(r.has("user-agent"));
    EXPECT_FALSE(r.has("expect"));
  }
}

TEST_P(ExchangeTest, AnswerHeadersKeepEveryValueInOrderWithLowerCaseNames) {
  TestServer server(answer_each([](const RawRequest&) {
    // "  second" is a folded continuation of X-Folded, and the client is expected to join it with
    // a single space into "first second".
    return http_answer(201, {"Set-Cookie: a=1", "X-Thing: one", "Set-Cookie: b=2", "X-Folded: first", "  second"},
                       "ok");
  }));
  HttpClient client = make_client();
  Fetched got = run(fetch(client, request_to(server.url("/x"))));
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.status, 201u);
  EXPECT_EQ(got.url, server.url("/x"));
  // Both Set-Cookie values survive, in arrival order, under a lowercase name.
  EXPECT_THAT(got.headers.get_all("set-cookie"), ElementsAre("a=1", "b=2"));
  EXPECT_EQ(got.headers.get("x-thing"), "one");
  EXPECT_EQ(got.headers.get("x-folded"), "first second");
  // first() points at the earliest header received, and its name comes back lowercased.
  EXPECT_EQ(got.headers.name_at(got.headers.first()), "set-cookie");
}

TEST_P(ExchangeTest, InterimAnswersAreSkipped) {
  TestServer server(answer_each([](const RawRequest&) {
    // The 103 interim answer and the final 200 arrive in one write. The Link header belongs only
    // to the interim one and must not reach the caller.
    return "HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n" + http_answer(200, {"X-Final: 1"}, "body");
  }));
  HttpClient client = make_client();
  Fetched got = run(fetch(client, request_to(server.url("/"))));
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.status, 200u);
  EXPECT_FALSE(got.headers.contains("link"));
  EXPECT_EQ(got.headers.get("x-final"), "1");
  EXPECT_EQ(got.body, "body");
}

TEST_P(ExchangeTest, SequentialRequestsShareOneConnection) {
  EchoServer echo;
  HttpClient client = make_client();
  for (int i = 0; i < 3; ++i) {
    ClientRequest r = request_to(echo.server.url("/"), "POST");
    r.body = "n" + std::to_string(i);
    Fetched got = run(fetch(client, r));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.body, r.body);
  }
  // Three requests made one after another reuse the single pooled connection.
  EXPECT_EQ(echo.server.connections(), 1);
  HttpClient other = make_client();  // another client has a pool of its own
  ASSERT_TRUE(run(fetch(other, request_to(echo.server.url("/")))).ok);
  EXPECT_EQ(echo.server.connections(), 2);
}

TEST_P(ExchangeTest, IdlePooledConnectionsAreClosedAfterTheIdleTime) {
  std::atomic<int> closed{0};
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    while (auto request = co_await peer.read_request()) co_await peer.write(http_answer(200, {}, "ok"));
    ++closed;
  });
  ClientSettings settings;
  settings.idle_timeout = std::chrono::seconds(1);
  HttpClient client = make_client(settings);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(fetch(client, request_to(server.url("/")))).ok);
  // 300 ms after the fetch is well inside the one-second idle time, so the connection must still
  // be open.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(closed.load(), 0);
  ASSERT_TRUE(eventually([&] { return closed.load() == 1; }, std::chrono::seconds(5)));
  // 900 ms leaves 100 ms of slack below the one-second idle time, measured from before the first
  // fetch.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  ASSERT_TRUE(run(fetch(client, request_to(server.url("/")))).ok);  // the client goes on with a new one
  // The second fetch had to open a fresh connection, so two were made in all.
  EXPECT_EQ(server.connections(), 2);
}

TEST_P(ExchangeTest, ManyConcurrentRequestsFromSeveralThreads) {
  EchoServer echo;
  HttpClient client = make_client();
  // 16 tasks of 20 requests each makes 320 requests. Each task sends its requests one at a time,
  // while the tasks run alongside one another.
  constexpr int kTasks = 16, kEach = 20;
  std::atomic<int> good{0};
  auto task = [&](int n) -> asio::awaitable<void> {
    for (int i = 0; i < kEach; ++i) {
      ClientRequest r = request_to(echo.server.url("/"), "POST");
      r.body = "task " + std::to_string(n) + " request " + std::to_string(i);
      Fetched got = co_await fetch(client, r);
      // Each body is unique to its task and round, so a reply delivered to the wrong request fails
      // the comparison.
      if (got.ok && got.body == r.body) ++good;
    }
  };
  std::vector<std::future<void>> done;
  for (int n = 0; n < kTasks; ++n) done.push_back(asio::co_spawn(context_, task(n), asio::use_future));
  for (auto& f : done) ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(good.load(), kTasks * kEach);
  // At most one request per task is in flight at a time, so the pool never needs more connections
  // than there are tasks.
  EXPECT_LE(echo.server.connections(), kTasks);
}

TEST_P(ExchangeTest, PooledConnectionClosedByTheServerIsReplaced) {
  // Each connection answers one request and closes without saying so beforehand, so the client
  // finds its pooled connection closed only when it uses it again.
  TestServer server([](Peer& peer) -> asio::awaitable<void> {
    if (co_await peer.read_request()) co_await peer.write(http_answer(200, {}, "once"));
  });
  HttpClient client = make_client();
  for (int i = 0; i < 3; ++i) {
    ClientRequest r = request_to(server.url("/"), "POST");
    r.body = "x";
    Fetched got = run(fetch(client, r));
    ASSERT_TRUE(got.ok) << i << ": " << (got.error ? got.error->text() : got.body_error);
    EXPECT_EQ(got.body, "once");
  }
  // Every request after the first finds its pooled connection dead and opens another, giving three
  // connections for three requests.
  EXPECT_EQ(server.connections(), 3);
}

class LocalhostTest : public PathCaseTest<std::string> {};

// localhost and every name under it are the loopback addresses, without a name lookup.
TEST_P(LocalhostTest, NameReachesTheLoopback) {
  EchoServer echo;
  HttpClient client = make_client();
  // The name is kept as written, including "LOCALHOST", both in the authority and in the Host
  // header the server sees.
  const std::string authority = param() + ":" + std::to_string(echo.server.port());
  Fetched got = run(fetch(client, request_to("http://" + authority + "/x")));
  ASSERT_TRUE(got.ok) << (got.error ? got.error->text() : got.body_error);
  auto seen = echo.seen.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].get("host"), authority);
  EXPECT_EQ(seen[0].target, "/x");
}

// Covers the bare name, a subdomain of it, and an uppercase spelling.
INSTANTIATE_TEST_SUITE_P(Names, LocalhostTest,
                         ::testing::Combine(kPaths, ::testing::Values("localhost", "bench.localhost", "LOCALHOST")));

// /hop/N redirects to /hop/N-1 (relative location) until /hop/0 answers.
TestServer::Handler hop_server(Recorder& seen) {
  // seen is captured by reference, so the Recorder must outlive the returned handler and its
  // server.
  return answer_each([&seen](const RawRequest& r) {
    seen.add(r);
    // substr(5) skips the five characters of "/hop/"; for example, "/hop/10" gives 10.
    int n = std::stoi(r.target.substr(5));
    if (n == 0) return http_answer(200, {}, "landed");
    return http_answer(302, {"Location: /hop/" + std::to_string(n - 1)}, "moved");
  });
}

// /hop/10 takes 10 redirects to reach /hop/0, which is 11 requests in all.
TEST_P(ExchangeTest, FollowsTenRedirectsInARowOverOneConnection) {
  Recorder seen;
  TestServer server(hop_server(seen));
  HttpClient client = make_client();
  Fetched got = run(fetch(client, request_to(server.url("/hop/10"))));
  ASSERT_TRUE(got.ok) << (got.error ? got.error->text() : "");
  EXPECT_EQ(got.status, 200u);
  EXPECT_EQ(got.body, "landed");
  EXPECT_EQ(got.url, server.url("/hop/0"));
  EXPECT_EQ(seen.all().size(), 11u);
  EXPECT_EQ(server.connections(), 1);
}

// Requests reach /hop/11 down to /hop/1, which is 11 requests and 10 redirects. The 302 from
// /hop/1 would be the eleventh redirect, so it is refused, and the error names /hop/1.
TEST_P(ExchangeTest, RefusesTheEleventhRedirect) {
  Recorder seen;
  TestServer server(hop_server(seen));
  HttpClient client = make_client();
  Fetched got = run(fetch(client, request_to(server.url("/hop/11"))));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, ClientErrorKind::Redirect);
  EXPECT_EQ(got.error->text(), "error following redirect for url (" + server.url("/hop/1") + "): too many redirects");
  EXPECT_EQ(seen.all().size(), 11u);
}

TEST_P(ExchangeTest, RedirectsCanBeTurnedOff) {
  Recorder seen;
  TestServer server(hop_server(seen));
  ClientSettings settings;
  settings.follow_redirects = false;
  HttpClient client = make_client(settings);
  Fetched got = run(fetch(client, request_to(server.url("/hop/3"))));
  ASSERT_TRUE(got.ok);
  // With redirects off, the first 302 comes back as the answer, with its Location and body intact.
  EXPECT_EQ(got.status, 302u);
  EXPECT_EQ(got.headers.get("location"), "/hop/2");
  EXPECT_EQ(got.body, "moved");
}

// For each redirect status: the method and body the second request must carry, and whether
// content-type survives.
struct RedirectCase {
  int status;
  std::string method_after;
  std::string body_after;
  bool content_type_after;
};

class RedirectMethodTest : public PathCaseTest<RedirectCase> {};

TEST_P(RedirectMethodTest, PostIsTurnedIntoGetOnlyWhereTheStatusSaysSo) {
  const RedirectCase& c = param();
  Recorder seen;
  TestServer server(answer_each([&seen, &c](const RawRequest& r) {
    seen.add(r);
    // c is captured by reference from param(), so the status under test decides the first answer.
    if (r.target == "/start") return http_answer(c.status, {"Location: /land"}, "");
    return http_answer(200, {}, "landed");
  }));
  HttpClient client = make_client();
  ClientRequest r = request_to(server.url("/start"), "POST");
  r.body = "payload";
  r.headers = {{"content-type", "text/plain"}, {"authorization", "Bearer t"}};
  Fetched got = run(fetch(client, r));
  ASSERT_TRUE(got.ok);
  auto all = seen.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].method, c.method_after);
  EXPECT_EQ(all[1].body, c.body_after);
  EXPECT_EQ(all[1].has("content-type"), c.content_type_after);
  EXPECT_EQ(all[1].get("authorization"), "Bearer t");  // same host and port: credentials stay
}

// 301, 302 and 303 turn the POST into a GET and drop the body and content-type. 307 and 308 repeat
// the POST unchanged.
INSTANTIATE_TEST_SUITE_P(Statuses, RedirectMethodTest,
                         ::testing::Combine(kPaths, ::testing::Values(RedirectCase{301, "GET", "", false},
                                                                      RedirectCase{302, "GET", "", false},
                                                                      RedirectCase{303, "GET", "", false},
                                                                      RedirectCase{307, "POST", "payload", true},
                                                                      RedirectCase{308, "POST", "payload", true})));

TEST_P(ExchangeTest, CredentialsAreNotCarriedToAnotherHost) {
  Recorder seen;
  TestServer target(answer_each([&seen](const RawRequest& r) {
    seen.add(r);
    return http_answer(200, {}, "there");
  }));
  // The absolute Location points at the other server, on a different port, so the redirect leaves
  // the origin.
  TestServer origin(answer_each(
      [&target](const RawRequest&) { return http_answer(307, {"Location: " + target.url("/there")}, ""); }));
  HttpClient client = make_client();
  ClientRequest r = request_to(origin.url("/"));
  r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"}, {"x-keep", "1"}};
  Fetched got = run(fetch(client, r));
  ASSERT_TRUE(got.ok);
  auto all = seen.all();
  ASSERT_EQ(all.size(), 1u);
  // Authorization and Cookie are dropped on the way to the other server, while unrelated headers
  // are kept.
  EXPECT_FALSE(all[0].has("authorization"));
  EXPECT_FALSE(all[0].has("cookie"));
  EXPECT_EQ(all[0].get("x-keep"), "1");
}

// name only labels the generated test, and detail must appear in the error text.
struct BadRequestCase {
  std::string name;
  std::string method;
  std::string url;  // "SERVER" stands for the test server's URL
  std::vector<HeaderPair> headers;
  std::string detail;
};

class BadRequestTest : public PathCaseTest<BadRequestCase> {};

TEST_P(BadRequestTest, IsRefusedBeforeAnythingIsSent) {
  const BadRequestCase& c = param();
  EchoServer echo;
  HttpClient client = make_client();
  // The "SERVER" marker is swapped for the echo server's URL here.
  ClientRequest r = request_to(c.url == "SERVER" ? echo.server.url("/") : c.url, c.method);
  r.headers = c.headers;
  Fetched got = run(fetch(client, r));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, ClientErrorKind::Builder);
  EXPECT_THAT(got.error->text(), ::testing::StartsWith("builder error"));
  EXPECT_THAT(got.error->text(), ::testing::HasSubstr(c.detail));
  // No connection was opened, so the request was refused before anything was sent.
  EXPECT_EQ(echo.server.connections(), 0);
}

TEST_P(ExchangeTest, UrlSentBeforeStillHasItsRequestChecked) {
  EchoServer echo;
  HttpClient client = make_client();
  const std::string url = echo.server.url("/");
  // This valid request opens the one connection the test ends with.
  Fetched first = run(fetch(client, request_to(url, "GET")));
  ASSERT_TRUE(first.ok) << (first.error ? first.error->text() : first.body_error);
  // The URL has passed once; the rest of a request to it is still checked, every time.
  for (int i = 0; i < 2; ++i) {
    ClientRequest bad = request_to(url, "GET");
    bad.headers = {{"bad name", "x"}};
    Fetched got = run(fetch(client, bad));
    ASSERT_TRUE(got.error);
    EXPECT_THAT(got.error->text(), ::testing::HasSubstr("invalid header name"));
  }
  // A refused URL is refused again.
  for (int i = 0; i < 2; ++i) {
    // The bracket of the IPv6 literal is never closed.
    Fetched got = run(fetch(client, request_to("http://[::1/", "GET")));
    ASSERT_TRUE(got.error);
    EXPECT_THAT(got.error->text(), ::testing::HasSubstr("invalid URL"));
  }
  // Only the first request ever reached the server.
  EXPECT_EQ(echo.server.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRequestTest,
    ::testing::Combine(
        kPaths,
        ::testing::Values(BadRequestCase{"space_in_method", "GE T", "SERVER", {}, "invalid HTTP method"},
                          BadRequestCase{"empty_method", "", "SERVER", {}, "invalid HTTP method"},
                          BadRequestCase{"relative_url", "GET", "/api/x", {}, "invalid URL"},
                          BadRequestCase{"empty_url", "GET", "", {}, "invalid URL"},
                          BadRequestCase{"other_scheme", "GET", "ftp://127.0.0.1/", {}, "not http or https"},
                          BadRequestCase{"header_name", "GET", "SERVER", {{"bad name", "x"}}, "invalid header name"},
                          BadRequestCase{
                              "header_value", "GET", "SERVER", {{"x-a", "a\r\nb"}}, "invalid header value"})),
    [](const auto& param_info) {
      // Each name is the printed kPaths value, then "_", then the case name, so case names must be
      // usable in a test name.
      return ::testing::PrintToString(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(BothPaths, ExchangeTest, kPaths);

}  // namespace
}  // namespace vireon::http_client::testing
