// The proxy route against an upstream of the tests' own that answers as each case needs.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "proxy/proxy_error.hpp"
#include "tests/proxy/proxy_server.hpp"
#include "tests/proxy/test_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/proxy_target.hpp"
#include "tests/support/scripted_upstream.hpp"

using namespace vireon;
using namespace vireon::testing;
using namespace std::chrono_literals;

namespace {

// Matches lowercase version-4 UUIDs: the third group starts with 4, and the fourth with 8, 9, a or
// b. It is applied to the request id found in the proxy's log lines.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Builds a single-piece, non-chunked reply with a JSON content type. The status defaults to 200.
ScriptedReply json_reply(std::string body, unsigned status = 200) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"content-type", "application/json"}};
  r.pieces = {std::move(body)};
  return r;
}

// Builds a chunked event-stream reply with one chunk per piece. The pause value is stored on the
// reply; the timing tests use it to space the pieces apart.
ScriptedReply event_stream(std::vector<std::string> pieces, std::chrono::milliseconds pause = 0ms) {
  ScriptedReply r;
  r.headers = {{"content-type", "text/event-stream"}};
  r.chunked = true;
  r.pieces = std::move(pieces);
  r.pause = pause;
  return r;
}

// Each test sets upstream_ to a ScriptedUpstream whose handler picks a reply for every recorded
// request, then sends requests through proxy_. Members are built in declaration order and
// destroyed in reverse. So logs_ exists before the proxy starts and after it stops, and proxy_ is
// destroyed before upstream_.
class ProxyScriptedTest : public ::testing::Test {
 protected:
  explicit ProxyScriptedTest(ProxyServer::Lines lines = ProxyServer::Lines::at_once) : proxy_(lines) {}
  // Defaults to a JSON-RPC ping with a JSON content type. The proxy target is built from
  // upstream_url by proxy_target.
  ClientReply post(const std::string& upstream_url, std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                   std::vector<HeaderPair> headers = {{"content-type", "application/json"}}) {
    ClientCall call;
    call.target = proxy_target(upstream_url);
    call.headers = std::move(headers);
    call.body = std::move(body);
    return exchange(proxy_.port(), call);
  }
  // The one line of the event with this message (fails the test when there is not exactly one).
  std::string event(const std::string& message) {
    // The ": " prefix means the message must follow a colon and space in the line. An empty string
    // comes back when nothing matched, so the field_of checks that follow still run and fail
    // plainly.
    auto lines = logs_.matching({": " + message});
    EXPECT_EQ(lines.size(), 1u) << message;
    return lines.empty() ? "" : lines.front();
  }
  std::string only_id() {
    std::set<std::string> ids;
    // Takes the id field from every line containing "mcp_vireon::", skipping lines without one.
    // Exactly one distinct value means every event of the request was logged under the same id.
    for (const auto& line : logs_.matching({"mcp_vireon::"})) {
      auto id = field_of(line, "id");
      if (!id.empty()) ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1u);
    return ids.empty() ? "" : *ids.begin();
  }

  // Debug level, so DEBUG events such as "proxy: forwarding" are captured too.
  LogCapture logs_{"debug"};
  std::unique_ptr<ScriptedUpstream> upstream_;
  ProxyServer proxy_;
};

}  // namespace

TEST_F(ProxyScriptedTest, BufferedAnswerIsPassedOnAndLoggedUnderOneId) {
  const std::string answer = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  upstream_ = std::make_unique<ScriptedUpstream>([&](const RecordedRequest&) { return json_reply(answer); });
  const std::string url = upstream_->url("/mcp");
  auto reply = post(url, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");

  EXPECT_EQ(reply.status, 200u);
  EXPECT_TRUE(reply.complete);
  EXPECT_FALSE(reply.chunked);
  EXPECT_EQ(reply.body, answer);
  EXPECT_EQ(reply.get("content-type"), "application/json");
  EXPECT_EQ(reply.get("content-length"), std::to_string(answer.size()));

  // Waits for the request's last event before reading any of its lines, so all of them have been
  // written.
  ASSERT_TRUE(logs_.wait_for({"proxy: upstream body received (buffered)"}));
  const auto id = only_id();
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  auto received = event("proxy: received request");
  EXPECT_NE(received.find(" INFO "), std::string::npos);
  EXPECT_EQ(field_of(received, "url"), url);
  // 40 is the byte length of the ping body sent above: {"jsonrpc":"2.0","id":1,"method":"ping"}.
  EXPECT_EQ(field_of(received, "body_bytes"), "40");
  auto head = event("proxy: upstream headers received");
  EXPECT_EQ(field_of(head, "status"), "200 OK");
  EXPECT_EQ(field_of(head, "streaming"), "false");
  EXPECT_EQ(field_of(head, "headers"), R"(["content-type=application/json"])");
  auto body = event("proxy: upstream body received (buffered)");
  EXPECT_EQ(field_of(body, "status"), "200");
  EXPECT_EQ(field_of(body, "bytes"), std::to_string(answer.size()));
  EXPECT_EQ(field_of(body, "body_preview"), answer);
  // A buffered answer must produce no stream-end event.
  EXPECT_TRUE(logs_.matching({"response stream ended"}).empty());
}

// The headers line is written when the head comes in, not held until a slow body has come too.
TEST_F(ProxyScriptedTest, HeadersLineOfABufferedAnswerIsNotHeldForItsBody) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) {
    auto r = json_reply(R"({"jsonrpc":"2.0","id":1,"result":{}})");
    r.chunked = true;  // so that the head goes out before the body's pause
    r.pause = 1500ms;
    return r;
  });
  // The post runs on another thread, so the test can watch the log while the upstream sits in its
  // 1.5 s pause.
  auto reply = std::async(std::launch::async, [&] { return post(upstream_->url("/mcp")); });
  ASSERT_TRUE(logs_.wait_for({"proxy: upstream headers received"}));
  EXPECT_TRUE(logs_.matching({"proxy: upstream body received (buffered)"}).empty());
  // The answer is still pending when the headers line appears. This shows the line was written
  // before the body arrived.
  EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(reply.get().status, 200u);
  ASSERT_TRUE(logs_.wait_for({"proxy: upstream body received (buffered)"}));
}

// On a server thread that holds its log lines (as the program's workers do), a request's lines
// are written by the time its answer is out, and those made while it waits on its upstream are
// not held back until the answer.
struct HeldLinesCase {
  // The case name serves both PrintTo and the generated test name.
  const char* name;
  ScriptedReply reply;
  std::vector<std::string> written_before_answer;  // in this order
  std::vector<std::string> written_while_waiting;  // checked during the upstream's pause
};
// Makes gtest print a case by its name rather than as raw bytes.
void PrintTo(const HeldLinesCase& c, std::ostream* os) { *os << c.name; }

class HeldLinesTest : public ProxyScriptedTest, public ::testing::WithParamInterface<HeldLinesCase> {
 protected:
  // The same fixture, but the proxy is built in held-lines mode.
  HeldLinesTest() : ProxyScriptedTest(ProxyServer::Lines::held) {}
};

TEST_P(HeldLinesTest, RequestLinesAreOutByItsAnswer) {
  const auto& c = GetParam();
  // c is captured by reference. It refers to the parameter table entry, which outlives the test.
  upstream_ = std::make_unique<ScriptedUpstream>([&](const RecordedRequest&) { return c.reply; });
  auto reply = std::async(std::launch::async, [&] { return post(upstream_->url("/mcp")); });
  // Each of these lines must appear within 1 s, well inside the slow_body case's 1.5 s pause.
  for (const auto& message : c.written_while_waiting) EXPECT_TRUE(logs_.wait_for({message}, 1000ms)) << message;
  if (!c.written_while_waiting.empty()) {
    // Only for cases that expect lines while waiting: the answer must still be outstanding. This
    // proves those lines were not held back until the answer.
    EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
  }
  auto answer = reply.get();
  EXPECT_EQ(answer.status, 200u);
  EXPECT_TRUE(answer.complete);
  // No waiting here: the lines must be out already.
  auto lines = logs_.matching({"mcp_vireon::proxy"});
  // Checks order as a subsequence scan. `at` only moves forward, so each expected message must be
  // found at or after the line where the previous one was found. Lines in between are allowed.
  std::size_t at = 0;
  for (const auto& message : c.written_before_answer) {
    while (at < lines.size() && lines[at].find(": " + message) == std::string::npos) ++at;
    EXPECT_LT(at, lines.size()) << message << " missing or out of order";
  }
}

// Many requests answered in the same turns: each answer's lines are out by that answer, so when
// the k-th answer has arrived at least k of each line have been written.
TEST_F(HeldLinesTest, LinesOfRequestsServedTogetherAreOutByTheirAnswers) {
  upstream_ = std::make_unique<ScriptedUpstream>(
      [](const RecordedRequest&) { return json_reply(R"({"jsonrpc":"2.0","id":1,"result":{}})"); });
  // 8 clients of 20 requests each make 160 answers in all.
  constexpr int kClients = 8;
  constexpr int kEach = 20;
  std::mutex mutex;
  int answered = 0;
  std::vector<std::string> short_of;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&] {
      for (int k = 0; k < kEach; ++k) {
        auto reply = post(upstream_->url("/mcp"));
        // The lock covers both the counter and the log counts. That way `answered` is the number
        // of answers received so far, including this one, when the counts are read.
        std::lock_guard lock(mutex);
        ++answered;
        if (reply.status != 200) short_of.push_back("status " + std::to_string(reply.status));
        for (const char* message : {"proxy: received request", "proxy: upstream headers received",
                                    "proxy: upstream body received (buffered)"}) {
          auto written = logs_.matching({message}).size();
          // For example, when the 37th answer overall has arrived, at least 37 lines of each
          // message must already be in the log.
          if (written < static_cast<std::size_t>(answered))
            short_of.push_back(std::string(message) + ": " + std::to_string(written) + " < " +
                               std::to_string(answered));
        }
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, kClients * kEach);
  // The text after << is only built when the check fails, so front() is only read when short_of
  // has an entry.
  EXPECT_TRUE(short_of.empty()) << short_of.front();
}

// buffered expects all three events. event_stream expects no buffered-body event, since that
// answer is streamed. slow_body sends a chunked JSON body after a 1.5 s pause, so the first two
// lines must appear while the request is still waiting.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldLinesTest,
    ::testing::Values(HeldLinesCase{"buffered",
                                    json_reply(R"({"jsonrpc":"2.0","id":1,"result":{}})"),
                                    {"proxy: received request", "proxy: upstream headers received",
                                     "proxy: upstream body received (buffered)"},
                                    {}},
                      HeldLinesCase{"event_stream",
                                    event_stream({"data: one\n\n", "data: two\n\n"}),
                                    {"proxy: received request", "proxy: upstream headers received"},
                                    {}},
                      HeldLinesCase{"slow_body",
                                    [] {
                                      auto r = json_reply(R"({"jsonrpc":"2.0","id":1,"result":{}})");
                                      r.chunked = true;
                                      r.pause = 1500ms;
                                      return r;
                                    }(),
                                    {"proxy: received request", "proxy: upstream headers received",
                                     "proxy: upstream body received (buffered)"},
                                    {"proxy: received request", "proxy: upstream headers received"}}),
    [](const ::testing::TestParamInfo<HeldLinesCase>& p) { return std::string(p.param.name); });

// Sends hop-by-hop headers, proxy headers, non-ASCII and tab values, credentials and a repeated
// name. The expected list shows which survive, in their original order and with duplicates kept.
TEST_F(ProxyScriptedTest, RequestHeadersAreFilteredAndBodySentWithPost) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) { return json_reply("{}"); });
  const std::string body = R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})";
  auto reply = post(upstream_->url("/mcp?x=1&y=two"), body,
                    {{"content-type", "application/json"},
                     {"connection", "keep-alive"},
                     {"te", "trailers"},
                     {"keep-alive", "timeout=5"},
                     {"x-non-ascii", "caf\xc3\xa9"},
                     {"x-tab", "a\tb"},
                     {"proxy-connection", "keep-alive"},
                     {"proxy-authorization", "Basic c2VjcmV0"},
                     {"authorization", "Bearer secret-token"},
                     {"cookie", "session=secret-cookie"},
                     {"x-multi", "one"},
                     {"x-multi", "two"},
                     {"mcp-session-id", "abc=def"}});
  EXPECT_EQ(reply.status, 200u) << reply.body;
  auto requests = upstream_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/mcp?x=1&y=two");
  EXPECT_EQ(seen.body, body);
  // Exactly one content-length reaches the upstream, equal to the body size.
  EXPECT_EQ(seen.headers.get_all("content-length"), std::vector<std::string_view>{std::to_string(body.size())});
  // Host is set to the upstream's own address and port, not the proxy's.
  EXPECT_EQ(seen.headers.get("host"), "127.0.0.1:" + std::to_string(upstream_->port()));
  std::vector<HeaderPair> forwarded;
  // host and content-length are left out here because the checks above cover them; the remaining
  // headers are compared as an ordered list.
  for (auto& p : seen.headers.pairs())
    if (p.name != "host" && p.name != "content-length") forwarded.push_back(p);
  const std::vector<HeaderPair> expected = {
      {"content-type", "application/json"},
      {"x-tab", "a\tb"},
      {"proxy-connection", "keep-alive"},
      {"authorization", "Bearer secret-token"},
      {"cookie", "session=secret-cookie"},
      {"x-multi", "one"},
      {"x-multi", "two"},
      {"mcp-session-id", "abc=def"},
  };
  EXPECT_EQ(forwarded, expected);

  // The debug event lists what was forwarded, with credentials hidden.
  auto forwarding = event("proxy: forwarding");
  EXPECT_NE(forwarding.find(" DEBUG "), std::string::npos);
  // Authorization and cookie values become <redacted> in the debug line. Other values, the tab
  // included, are logged as forwarded.
  EXPECT_EQ(
      field_of(forwarding, "headers"),
      R"(["content-type=application/json", "x-tab=a\tb", "proxy-connection=keep-alive", )"
      R"("authorization=<redacted>", "cookie=<redacted>", "x-multi=one", "x-multi=two", "mcp-session-id=abc=def"])");
  // No captured line may contain either secret value anywhere.
  for (const auto& line : logs_.lines()) {
    EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret-cookie"), std::string::npos) << line;
  }
}

// Answer headers: set-cookie is reduced to its last value, keep-alive and trailer are dropped, and
// raw UTF-8 values pass through. The exposed-headers value depends on whether the upstream sent a
// session id.
TEST_F(ProxyScriptedTest, AnswerHeadersOneValuePerNameAndExposedSessionId) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest& req) {
    auto r = json_reply("{}");
    r.headers = {{"content-type", "application/json"},
                 {"set-cookie", "first=1"},
                 {"keep-alive", "timeout=5"},
                 {"trailer", "x-sum"},
                 {"access-control-expose-headers", "last-event-id, mcp-protocol-version"},
                 {"set-cookie", "second=2"},
                 {"x-raw", "caf\xc3\xa9"}};
    // Only /with-session gets a session id, so the two requests below cover both expose-headers
    // outcomes.
    if (req.target == "/with-session") r.headers.push_back({"mcp-session-id", "sess-1"});
    return r;
  });
  auto with_session = post(upstream_->url("/with-session"));
  EXPECT_EQ(with_session.all("set-cookie"), std::vector<std::string>{"second=2"});
  EXPECT_TRUE(with_session.all("keep-alive").empty());
  EXPECT_TRUE(with_session.all("trailer").empty());
  EXPECT_EQ(with_session.get("x-raw"), "caf\xc3\xa9");
  EXPECT_EQ(with_session.get("mcp-session-id"), "sess-1");
  EXPECT_EQ(with_session.all("access-control-expose-headers"), std::vector<std::string>{"mcp-session-id"});

  // The INFO event lists the answer's headers as sent, with the cookie's value hidden.
  ASSERT_TRUE(logs_.wait_for({"proxy: upstream body received (buffered)"}));
  const auto received = event("proxy: upstream headers received");
  EXPECT_NE(received.find(" INFO "), std::string::npos);
  EXPECT_NE(field_of(received, "headers").find(R"("set-cookie=<redacted>")"), std::string::npos) << received;
  // The set-cookie value that was passed on to the client appears in no log line.
  for (const auto& line : logs_.lines()) EXPECT_EQ(line.find("second=2"), std::string::npos) << line;

  auto without_session = post(upstream_->url("/plain"));
  EXPECT_EQ(without_session.all("access-control-expose-headers"),
            std::vector<std::string>{"last-event-id, mcp-protocol-version"});
  EXPECT_FALSE(without_session.get("mcp-session-id"));
}

// A 401 comes through with its status, www-authenticate header and body unchanged. The log shows
// the status together with its reason phrase.
TEST_F(ProxyScriptedTest, ErrorStatusesPassThroughUnchanged) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) {
    ScriptedReply r;
    r.status = 401;
    r.headers = {{"www-authenticate", R"(Bearer resource_metadata="http://127.0.0.1/.well-known/oauth")"},
                 {"content-type", "text/plain"}};
    r.pieces = {"unauthorized"};
    return r;
  });
  auto reply = post(upstream_->url("/mcp"));
  EXPECT_EQ(reply.status, 401u);
  EXPECT_EQ(reply.get("www-authenticate"), R"(Bearer resource_metadata="http://127.0.0.1/.well-known/oauth")");
  EXPECT_EQ(reply.body, "unauthorized");
  ASSERT_TRUE(logs_.wait_for({"proxy: upstream body received (buffered)"}));
  EXPECT_EQ(field_of(event("proxy: upstream headers received"), "status"), "401 Unauthorized");
}

// The upstream sends chunked in every case, so the client's chunked flag reflects the proxy's own
// choice. The content type is matched without regard to case and with parameters ignored.
// "text/event-streamer" does not count, and a missing type is buffered.
TEST_F(ProxyScriptedTest, EventStreamsAreStreamedOthersBuffered) {
  struct Case {
    std::string content_type;
    unsigned status;
    bool streamed;
  };
  const Case cases[] = {
      {"text/event-stream", 200, true},
      {"Text/Event-Stream; charset=utf-8", 202, true},
      {"application/json", 200, false},
      {"text/event-streamer", 200, false},
      {"", 200, false},
  };
  for (const auto& c : cases) {
    // Cleared per case, so event() finds exactly one line of each event.
    logs_.clear();
    upstream_ = std::make_unique<ScriptedUpstream>([&](const RecordedRequest&) {
      ScriptedReply r;
      r.status = c.status;
      if (!c.content_type.empty()) r.headers = {{"content-type", c.content_type}};
      r.chunked = true;
      r.pieces = {"data: 1\n\n", "data: 2\n\n"};
      return r;
    });
    auto reply = post(upstream_->url("/mcp"));
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, "data: 1\n\ndata: 2\n\n");
    EXPECT_EQ(reply.chunked, c.streamed);
    EXPECT_EQ(reply.get("content-type"), c.content_type.empty() ? std::nullopt : std::optional(c.content_type));
    // Buffered answers carry a content-length; streamed ones do not.
    EXPECT_EQ(reply.get("content-length").has_value(), !c.streamed);
    ASSERT_TRUE(logs_.wait_for({c.streamed ? "proxy: response stream ended" : "proxy: upstream body received"}));
    EXPECT_EQ(field_of(event("proxy: upstream headers received"), "streaming"), c.streamed ? "true" : "false");
  }
}

// Two 3000-byte chunks 300 ms apart make 6000 bytes in total. The preview holds the first 3000 'a'
// bytes plus 1096 'b' bytes, 4096 bytes in all.
TEST_F(ProxyScriptedTest, StreamOfTwoChunksKeepsPreviewAndArrivesAsSent) {
  const std::string first(3000, 'a'), second(3000, 'b');
  upstream_ = std::make_unique<ScriptedUpstream>([&](const RecordedRequest&) {
    return event_stream({first, second}, 300ms);
  });
  auto reply = post(upstream_->url("/mcp"));
  EXPECT_TRUE(reply.complete);
  EXPECT_TRUE(reply.chunked);
  EXPECT_EQ(reply.body, first + second);
  // the first chunk was delivered well before the second one had been sent
  ASSERT_GE(reply.arrivals.size(), 2u);
  EXPECT_GE(reply.arrivals.back() - reply.arrivals.front(), 200ms);

  ASSERT_TRUE(logs_.wait_for({"proxy: response stream ended"}));
  const auto id = only_id();
  auto ended = event("proxy: response stream ended");
  EXPECT_EQ(field_of(ended, "id"), id);
  EXPECT_EQ(field_of(ended, "status"), "200");
  EXPECT_EQ(field_of(ended, "bytes"), "6000");
  EXPECT_EQ(field_of(ended, "end_reason"), "StreamEnded");
  EXPECT_EQ(field_of(ended, "body_preview"), first + std::string(1096, 'b'));
  EXPECT_EQ(field_of(event("body: stream end-of-stream"), "total_bytes"), "6000");
  // Counts lines containing both texts: one chunk event per 3000-byte piece.
  EXPECT_EQ(logs_.matching({"body: stream chunk", "chunk_bytes=3000"}).size(), 2u);
}

// The upstream stops after 500 bytes without ending the stream. The client sees an incomplete
// body, and the proxy logs StreamErrored with a WARN carrying an error text.
TEST_F(ProxyScriptedTest, StreamFailingHalfWayIsCutOff) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) {
    auto r = event_stream({std::string(500, 'e')});
    r.cut_off = true;
    return r;
  });
  auto reply = post(upstream_->url("/mcp"));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_FALSE(reply.complete);
  EXPECT_EQ(reply.body, std::string(500, 'e'));
  ASSERT_TRUE(logs_.wait_for({"proxy: response stream ended"}));
  auto ended = event("proxy: response stream ended");
  EXPECT_EQ(field_of(ended, "end_reason"), "StreamErrored");
  EXPECT_EQ(field_of(ended, "bytes"), "500");
  auto errored = event("body: stream errored");
  EXPECT_NE(errored.find(" WARN "), std::string::npos);
  EXPECT_FALSE(field_of(errored, "error").empty());
}

// The upstream never ends, sending 100 bytes every 200 ms. on_body returns false once 100 bytes
// have arrived, which stops the client after the first piece. The proxy must then log Dropped and
// let go of the upstream connection.
TEST_F(ProxyScriptedTest, BrowserLeavingMidStreamDropsTheTapAndReleasesUpstream) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) {
    auto r = event_stream({std::string(100, 'd')}, 200ms);
    r.endless = true;
    return r;
  });
  ClientCall call;
  call.target = proxy_target(upstream_->url("/mcp"));
  call.body = "{}";
  std::size_t got = 0;
  call.on_body = [&](const std::string& piece) {
    got += piece.size();
    return got < 100;
  };
  auto reply = exchange(proxy_.port(), call);
  EXPECT_EQ(got, 100u);
  EXPECT_FALSE(reply.complete);

  ASSERT_TRUE(logs_.wait_for({"proxy: response stream ended"}));
  auto ended = event("proxy: response stream ended");
  EXPECT_EQ(field_of(ended, "end_reason"), "Dropped");
  EXPECT_EQ(field_of(ended, "bytes"), "100");
  EXPECT_EQ(field_of(event("body: stream dropped before completion"), "bytes_so_far"), "100");
  EXPECT_TRUE(logs_.matching({"body: stream end-of-stream"}).empty());
  EXPECT_TRUE(upstream_->wait_released(1, 5s));
}

TEST_F(ProxyScriptedTest, BrowserLeavingBeforeTheAnswerIsNoUpstreamFailure) {
  // The upstream takes the request and never answers; the browser gives up meanwhile.
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) {
    ScriptedReply r;
    r.silent = true;
    return r;
  });
  const std::string body = "{}";
  const std::string request = "POST " + proxy_target(upstream_->url("/mcp")) +
                              " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  // Uses a raw socket so the connection can be closed while the proxy is still waiting for the
  // upstream.
  int fd = connect_loopback(proxy_.port());
  ASSERT_GE(fd, 0);
  // MSG_NOSIGNAL keeps a send on a closed socket from raising SIGPIPE.
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Polls every 10 ms, at most 500 times (about 5 s), until the upstream has recorded the request.
  for (int i = 0; i < 500 && upstream_->requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(upstream_->requests().size(), 1u);
  ::close(fd);

  EXPECT_TRUE(upstream_->wait_released(1, 5s));
  std::this_thread::sleep_for(100ms);  // whatever the proxy logs about it has been logged by now
  EXPECT_EQ(logs_.matching({"proxy: received request"}).size(), 1u);
  EXPECT_TRUE(logs_.matching({"proxy: upstream connection failed"}).empty());
  EXPECT_TRUE(logs_.matching({" WARN "}).empty());
}

// The two leading bytes are not valid UTF-8, and with the 8 'z' bytes the body is 10 bytes long.
// For /short, the reply declares 1000 bytes but stops after those 10.
TEST_F(ProxyScriptedTest, BufferedBodyPreviewAndReadFailure) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest& req) {
    ScriptedReply r;
    r.headers = {{"content-type", "application/octet-stream"}};
    r.pieces = {std::string("\xff\xfe", 2) + std::string(8, 'z')};
    if (req.target == "/short") {
      r.cut_off = true;
      r.declared_length = 1000;
    }
    return r;
  });
  auto binary = post(upstream_->url("/binary"));
  EXPECT_EQ(binary.status, 200u);
  EXPECT_EQ(binary.body.size(), 10u);
  ASSERT_TRUE(logs_.wait_for({"proxy: upstream body received (buffered)"}));
  EXPECT_EQ(field_of(event("proxy: upstream body received (buffered)"), "body_preview"), "<10 non-utf8 bytes>");

  logs_.clear();
  auto short_body = post(upstream_->url("/short"));
  EXPECT_EQ(short_body.status, 502u);
  EXPECT_EQ(short_body.get("content-type"), "application/json");
  // The 502 body is JSON whose error text is "read upstream body: " followed by the logged error
  // field.
  auto error = nlohmann::json::parse(short_body.body).at("error").get<std::string>();
  EXPECT_TRUE(error.starts_with("read upstream body: ")) << error;
  auto failed = event("proxy: failed to read upstream body");
  EXPECT_NE(failed.find(" WARN "), std::string::npos);
  EXPECT_EQ("read upstream body: " + field_of(failed, "error"), error);
}

TEST_F(ProxyScriptedTest, UnreachableUpstreamAnswers502) {
  unsigned short closed_port;
  {
    // The upstream is destroyed at the end of this block, leaving its port without that listener.
    ScriptedUpstream gone([](const RecordedRequest&) { return ScriptedReply{}; });
    closed_port = gone.port();
  }
  auto reply = post("http://127.0.0.1:" + std::to_string(closed_port) + "/mcp");
  EXPECT_EQ(reply.status, 502u);
  EXPECT_EQ(reply.get("content-type"), "application/json");
  auto error = nlohmann::json::parse(reply.body).at("error").get<std::string>();
  EXPECT_TRUE(error.starts_with("upstream request failed: ")) << error;
  auto failed = event("proxy: upstream connection failed");
  EXPECT_NE(failed.find(" WARN "), std::string::npos);
  EXPECT_EQ("upstream request failed: " + field_of(failed, "error"), error);
  // The failure event carries the same id as every other line of the request.
  EXPECT_EQ(field_of(failed, "id"), only_id());
}

TEST_F(ProxyScriptedTest, RedirectsFollowedUpToTen) {
  // /hop/N redirects to /hop/N+1 until /hop/<stop>, which answers
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest& req) {
    // Parses the hop number and the stop value. For "/hop/3?stop=10", rest is "3?stop=10", q is 1,
    // n is 3, and stop is 10 (the "?stop=" prefix is 6 characters).
    auto rest = req.target.substr(req.target.rfind('/') + 1);
    auto q = rest.find('?');
    int n = std::stoi(rest.substr(0, q));
    int stop = std::stoi(rest.substr(q + 6));  // "?stop=N"
    if (n >= stop) return json_reply(R"({"hops":)" + std::to_string(n) + "}");
    ScriptedReply r;
    r.status = 307;
    r.headers = {{"location", "/hop/" + std::to_string(n + 1) + "?stop=" + std::to_string(stop)}};
    return r;
  });
  // With stop=10, hops 0 to 9 redirect and hop 10 answers: 11 requests.
  auto ten = post(upstream_->url("/hop/0?stop=10"));
  EXPECT_EQ(ten.status, 200u);
  EXPECT_EQ(ten.body, R"({"hops":10})");
  EXPECT_EQ(upstream_->requests().size(), 11u);

  // With stop=11, ten redirects lead to /hop/10, which redirects again and fails the call. That
  // adds 11 requests, for 22 in all.
  auto eleven = post(upstream_->url("/hop/0?stop=11"));
  EXPECT_EQ(eleven.status, 502u);
  auto error = nlohmann::json::parse(eleven.body).at("error").get<std::string>();
  EXPECT_TRUE(error.starts_with("upstream request failed: ")) << error;
  EXPECT_EQ(upstream_->requests().size(), 22u);  // the eleventh redirect is not followed
}

TEST_F(ProxyScriptedTest, QueryAndUrlChecks) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) { return json_reply("{}"); });
  const std::string good = upstream_->url("/mcp");
  struct Case {
    std::string target;
    unsigned status;
    std::string content_type;
    std::string body_start;
  };
  // The first three cases fail the URL check: the scheme is matched case-sensitively, and a
  // leading space is rejected. The last three fail query parsing: url missing, an unknown member,
  // or url given twice.
  const Case cases[] = {
      {proxy_target("HTTP://127.0.0.1/mcp"), 400, "application/json", R"({"error":"url must be http:// or https://"})"},
      {proxy_target(" " + good), 400, "application/json", R"({"error":"url must be http:// or https://"})"},
      {proxy_target("ftp://127.0.0.1/"), 400, "application/json", R"({"error":"url must be http:// or https://"})"},
      {"/api/mcp-proxy", 400, "text/plain; charset=utf-8", "Failed to deserialize query string"},
      {"/api/mcp-proxy?other=1", 400, "text/plain; charset=utf-8", "Failed to deserialize query string"},
      {proxy_target(good) + "&url=x", 400, "text/plain; charset=utf-8", "Failed to deserialize query string"},
  };
  for (const auto& c : cases) {
    ClientCall call;
    call.target = c.target;
    call.body = "{}";
    auto reply = exchange(proxy_.port(), call);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.get("content-type"), c.content_type) << c.target;
    EXPECT_TRUE(reply.body.starts_with(c.body_start)) << c.target << ": " << reply.body;
  }
  EXPECT_TRUE(upstream_->requests().empty());
  // Only the three URL-check failures log a WARN "proxy: invalid URL".
  EXPECT_EQ(logs_.matching({" WARN ", "proxy: invalid URL"}).size(), 3u);

  // an unencoded '&' ends the url value; the rest is another query member
  ClientCall split;
  split.target = "/api/mcp-proxy?url=" + good + "?a=1&b=2";
  split.body = "{}";
  // The URL stops at the unencoded '&', so the upstream sees only a=1.
  EXPECT_EQ(exchange(proxy_.port(), split).status, 200u);
  ASSERT_EQ(upstream_->requests().size(), 1u);
  EXPECT_EQ(upstream_->requests()[0].target, "/mcp?a=1");
}

TEST_F(ProxyScriptedTest, UrlsAsTypedReachTheUpstreamEncoded) {
  upstream_ = std::make_unique<ScriptedUpstream>([](const RecordedRequest&) { return json_reply("{}"); });
  struct Case {
    std::string url;
    std::string target;
  };
  // Spaces inside the URL become %20, and angle brackets are percent-encoded. A trailing space is
  // dropped, and tabs are removed wherever they appear.
  const Case cases[] = {
      {upstream_->url("/echo?q=a b"), "/echo?q=a%20b"},
      {upstream_->url("/echo?q=a "), "/echo?q=a"},
      {upstream_->url("/a b\t"), "/a%20b"},
      {upstream_->url("/a\tb?x=<y>"), "/ab?x=%3Cy%3E"},
  };
  for (const auto& c : cases) {
    auto reply = post(c.url);
    EXPECT_EQ(reply.status, 200u) << c.url << ": " << reply.body;
    ASSERT_FALSE(upstream_->requests().empty());
    EXPECT_EQ(upstream_->requests().back().target, c.target) << c.url;
  }
}

TEST(ProxyErrorResponse, MessageIsEscapedJson) {
  const std::string message = "bad \"quote\" \\ back\nline\x01 caf\xc3\xa9";
  auto response = proxy::proxy_error_response(502, message);
  EXPECT_EQ(response.status, 502);
  EXPECT_EQ(response.headers.get("content-type"), "application/json");
  EXPECT_EQ(response.body, "{\"error\":\"bad \\\"quote\\\" \\\\ back\\nline\\u0001 caf\xc3\xa9\"}");
  EXPECT_EQ(nlohmann::json::parse(response.body).at("error"), message);
}
