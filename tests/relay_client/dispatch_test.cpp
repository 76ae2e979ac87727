// Serving one tunnelled request, with the local server played by a scripted client: the request as
// the local server sees it, and the messages the relay gets back.
#include <gtest/gtest.h>
#include <boost/asio/strand.hpp>

#include <boost/asio/co_spawn.hpp>
#include <future>
#include <thread>

#include "client/dispatch.hpp"
#include "client/dispatch_rules.hpp"
#include "client_runtime.hpp"
#include "core/base64.hpp"
#include "scripted_local_client.hpp"

namespace {

using namespace vireon;
using namespace vireon::relay_client;
using relay_client::test::ClientRuntime;
using relay_client::test::LocalExchange;
using relay_client::test::ScriptedLocalClient;
using namespace std::chrono_literals;

// local_url joins base and path, adding a slash when the path lacks one, so an empty path becomes
// "/". request_method keeps a token-shaped method as given, case included. It falls back to GET
// for an empty method, one with a space or parenthesis, or non-ASCII bytes.
TEST(DispatchRules, LocalUrlAndMethod) {
  EXPECT_EQ(local_url("http://localhost:4321", "/mcp?x=1"), "http://localhost:4321/mcp?x=1");
  EXPECT_EQ(local_url("http://localhost:4321", "mcp"), "http://localhost:4321/mcp");
  EXPECT_EQ(local_url("http://localhost:4321", ""), "http://localhost:4321/");
  const std::pair<const char*, const char*> methods[] = {
      {"GET", "GET"}, {"POST", "POST"},      {"get", "get"}, {"PROPFIND", "PROPFIND"},
      {"", "GET"},    {"BAD METHOD", "GET"}, {"X(", "GET"},  {"\xc3\xa9", "GET"}};
  for (const auto& [in, out] : methods) EXPECT_EQ(request_method(in), out) << in;
}

// Host, Connection, TE and Content-Length are dropped from what goes to the local server. A tab
// inside a value passes validation, while a space in a name or a line break in a value is
// reported. In the answer, a repeated name keeps only its last value, and transfer-encoding and a
// value with a non-ASCII byte are left out.
TEST(DispatchRules, HeaderFiltering) {
  HeaderFields in{
      {"Host", "relay"}, {"Connection", "keep-alive"}, {"TE", "trailers"}, {"x-a", "1"}, {"Content-Length", "3"}};
  EXPECT_EQ(forwarded_request_headers(in), (std::vector<HeaderPair>{{"x-a", "1"}}));
  EXPECT_EQ(invalid_header_field({{"x-a", "1"}, {"x-b", "tab\there"}}), "");
  EXPECT_NE(invalid_header_field({{"bad name", "1"}}), "");
  EXPECT_NE(invalid_header_field({{"x", "line\nbreak"}}), "");

  HeaderMap answer;
  answer.append("set-cookie", "a=1");
  answer.append("set-cookie", "b=2");
  answer.append("content-type", "text/plain");
  answer.append("transfer-encoding", "chunked");
  answer.append("x-high", "caf\xc3\xa9");
  answer.append("x-tab", "a\tb");
  EXPECT_EQ(response_head_fields(answer),
            (HeaderFields{{"set-cookie", "b=2"}, {"content-type", "text/plain"}, {"x-tab", "a\tb"}}));
}

// Pieces hold at most 65,536 bytes, so 200,000 = 3 × 65,536 + 3,392; an empty body gives no piece
// at all.
TEST(DispatchRules, BodyPieces) {
  const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
      {0, {}}, {1, {1}}, {65'536, {65'536}}, {65'537, {65'536, 1}}, {200'000, {65'536, 65'536, 65'536, 3'392}}};
  for (const auto& [size, sizes] : cases) {
    std::string data(size, 'x');
    std::vector<std::size_t> got;
    for (auto p : body_pieces(data)) got.push_back(p.size());
    EXPECT_EQ(got, sizes) << size;
  }
}

// One request task with the queue's receiving side in the test's hands.
class Dispatch : public ::testing::Test {
 protected:
  // Scripted exchanges run on the runtime's executor; the queue starts without a window, and
  // use_window replaces it when a test needs one.
  Dispatch()
      : client_(std::make_shared<ScriptedLocalClient>(rt_.io().get_executor())),
        pending_(std::make_shared<PendingRequests>()) {
    auto [tx, rx] = sync::UnboundedQueue<std::string>::make();
    sender_.emplace(std::move(tx));
    receiver_ = std::move(rx);
  }

  // From here on the queue carries a window of `limit` bytes, whose writer the test plays.
  std::shared_ptr<SendWindow> use_window(std::size_t limit) {
    // Both queue ends are replaced, so this must come before start, which passes the current
    // sender to the task.
    auto [tx, rx] = sync::UnboundedQueue<std::string>::make();
    auto window = std::make_shared<SendWindow>(limit);
    sender_.emplace(std::move(tx), window);
    receiver_ = std::move(rx);
    return window;
  }
  std::string next_text() {
    // Blocks on the runtime for up to its 20-second limit; a missing value fails the test and
    // yields an empty string.
    auto text = rt_.run(receiver_.async_recv());
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
  }

  void start(TunnelRequest request, std::chrono::milliseconds head_timeout = kHeadTimeout) {
    // The token is registered under the request's id as the session does, so tests can check that
    // every ending removes it.
    pending_->insert(request.id, token_);
    auto done = std::make_shared<std::promise<void>>();
    done_ = done->get_future();
    // On a strand of its own, as the session runs each request task.
    boost::asio::co_spawn(boost::asio::make_strand(rt_.io()),
                          handle_tunnel_request(std::move(request), client_, "http://localhost:4321", *sender_, token_,
                                                pending_, head_timeout),
                          [done](std::exception_ptr) { done->set_value(); });
  }
  TunnelMessage next_message() {
    auto text = rt_.run(receiver_.async_recv());
    EXPECT_TRUE(text.has_value());
    auto m = deserialize_tunnel_message(text.value_or(""));
    EXPECT_TRUE(m.has_value());
    // A text that does not parse fails the test and yields a Cancel with a placeholder id, which
    // matches no expected message.
    return m ? *m : TunnelMessage{Cancel{"none"}};
  }
  bool finished(std::chrono::milliseconds limit = 5s) { return done_.wait_for(limit) == std::future_status::ready; }
  std::shared_ptr<LocalExchange> exchange() {
    auto e = client_->next_exchange();
    EXPECT_NE(e, nullptr);
    return e;
  }
  // The bytes carried by the response_chunks up to and including the closing one.
  std::vector<std::size_t> chunk_sizes_until_last() {
    std::vector<std::size_t> sizes;
    for (;;) {
      auto m = next_message();
      auto* c = std::get_if<ResponseChunk>(&m);
      if (!c) {
        ADD_FAILURE() << "not a chunk";
        return sizes;
      }
      if (c->last) {
        EXPECT_EQ(c->data, "");
        return sizes;
      }
      // Each data chunk counts by its decoded length; the closing chunk must carry no data.
      sizes.push_back(base64_decode(c->data).value_or("").size());
    }
  }

  ClientRuntime rt_;
  std::shared_ptr<ScriptedLocalClient> client_;
  std::optional<OutgoingSender> sender_;
  OutgoingReceiver receiver_;
  sync::CancellationToken token_;
  std::shared_ptr<PendingRequests> pending_;
  std::future<void> done_;
};

TunnelRequest request(std::string id, std::string method = "GET", std::string path = "/", HeaderFields headers = {},
                      std::optional<std::string> body = std::nullopt) {
  return TunnelRequest{std::move(id), std::move(method), std::move(path), std::move(headers), std::move(body)};
}

TEST_F(Dispatch, RequestAsTheLocalServerSeesIt) {
  // The lower-case method is kept and the slashless path is joined to the base. Only x-a survives
  // the filter, and the body arrives decoded from Base64. A 204 with nothing pushed gives a head
  // and then the closing chunk, with no data chunks between.
  start(request("1", "get", "mcp?x=1", {{"Host", "h"}, {"Connection", "close"}, {"TE", "t"}, {"x-a", "1"}},
                base64_encode("hello")));
  auto e = exchange();
  EXPECT_EQ(e->request().url, "http://localhost:4321/mcp?x=1");
  EXPECT_EQ(e->request().method, "get");
  EXPECT_EQ(e->request().headers, (std::vector<HeaderPair>{{"x-a", "1"}}));
  EXPECT_EQ(e->request().body, std::optional<std::string>("hello"));
  e->answer(204);
  e->end();
  EXPECT_EQ(next_message(), TunnelMessage(ResponseHead{"1", 204, {}}));
  EXPECT_EQ(next_message(), TunnelMessage(ResponseChunk{"1", "", true}));
  EXPECT_TRUE(finished());
  EXPECT_FALSE(pending_->contains("1"));
}

TEST_F(Dispatch, BodyDecoding) {
  // Request bodies come Base64-encoded. Empty text gives an empty body, while text that fails to
  // decode is forwarded as no body, like a missing one. Each case fails its exchange so the task
  // ends before the next one starts.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::string(""), std::string("")},  // empty text: an empty body
      {std::string("aGk"), std::nullopt},  // three symbols without padding: no body
      {std::string("aGk="), std::string("hi")},
      {std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& [body, sent] : cases) {
    auto id = std::to_string(++n);
    start(request(id, "POST", "/", {}, body));
    auto e = exchange();
    EXPECT_EQ(e->request().body, sent) << id;
    e->fail("stop");
    next_message();
    ASSERT_TRUE(finished());
  }
}

TEST_F(Dispatch, FailuresBeforeTheHead) {
  // A header that fails validation ends the request with an upstream error before anything reaches
  // the local client. A failed exchange's message is relayed behind the same prefix, and the
  // pending entry is gone afterwards.
  start(request("e", "GET", "/", {{"bad name", "1"}}));
  auto m = next_message();
  auto* err = std::get_if<ResponseError>(&m);
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(err->message.starts_with("upstream error: ")) << err->message;
  EXPECT_EQ(client_->requests_seen(), 0u);  // nothing was sent
  ASSERT_TRUE(finished());

  start(request("f"));
  exchange()->fail("Couldn't connect to server");
  EXPECT_EQ(next_message(), TunnelMessage(ResponseError{"f", "upstream error: Couldn't connect to server"}));
  ASSERT_TRUE(finished());
  EXPECT_FALSE(pending_->contains("f"));
}

TEST_F(Dispatch, HeadTimeoutAbandonsTheRequest) {
  auto begun = std::chrono::steady_clock::now();
  // The head timeout ends the wait with its own error only after the given 300 ms. The exchange
  // then reports that it was abandoned, and the pending entry is removed.
  start(request("t"), 300ms);
  auto e = exchange();
  EXPECT_EQ(next_message(), TunnelMessage(ResponseError{"t", "upstream headers timeout"}));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms);
  ASSERT_TRUE(finished());
  EXPECT_TRUE(e->abandoned());
  EXPECT_FALSE(pending_->contains("t"));
}

TEST_F(Dispatch, BodyCutIntoPieces) {
  // Each pushed frame is cut at 65,536 bytes and empty frames produce no chunk, so {0, 5, 0} gives
  // a single 5-byte piece. With no frames at all, only the closing chunk follows the head.
  const std::pair<std::vector<std::size_t>, std::vector<std::size_t>> cases[] = {
      {{200'000}, {65'536, 65'536, 65'536, 3'392}},
      {{65'536}, {65'536}},
      {{65'537}, {65'536, 1}},
      {{0, 5, 0}, {5}},
      {{}, {}},
  };
  int n = 0;
  for (const auto& [frames, pieces] : cases) {
    auto id = std::to_string(++n);
    start(request(id));
    auto e = exchange();
    e->answer(200);
    for (auto size : frames) e->push(std::string(size, 'b'));
    e->end();
    EXPECT_TRUE(std::holds_alternative<ResponseHead>(next_message()));
    EXPECT_EQ(chunk_sizes_until_last(), pieces) << id;
    ASSERT_TRUE(finished());
  }
}

TEST_F(Dispatch, PiecesCarryTheBytesInStandardBase64) {
  start(request("b"));
  auto e = exchange();
  e->answer(200);
  // The expected text uses + and /, the standard alphabet rather than the URL-safe one.
  e->push(std::string("\xfb\xff\xbf", 3));
  e->end();
  next_message();
  EXPECT_EQ(next_message(), TunnelMessage(ResponseChunk{"b", "+/+/", false}));
  EXPECT_EQ(next_message(), TunnelMessage(ResponseChunk{"b", "", true}));
}

TEST_F(Dispatch, HeadCarriesFilteredFields) {
  start(request("h"));
  auto e = exchange();
  HeaderMap headers;
  headers.append("Set-Cookie", "a=1");
  headers.append("Set-Cookie", "b=2");
  headers.append("content-length", "0");
  headers.append("x-bin", "\x80");
  e->answer(200, headers);
  e->end();
  // Names are lower-cased in the head. Of the two Set-Cookie values only b=2 remains, while
  // content-length and the value with a byte above 0x7F are left out.
  EXPECT_EQ(next_message(), TunnelMessage(ResponseHead{"h", 200, {{"set-cookie", "b=2"}}}));
}

TEST_F(Dispatch, ReadErrorEndsLikeTheEnd) {
  start(request("r"));
  auto e = exchange();
  e->answer(200);
  e->push("abc");
  // A read error after data has arrived sends no error message: the 3 bytes already read go out,
  // then the normal closing chunk.
  e->error("connection reset");
  next_message();
  EXPECT_EQ(chunk_sizes_until_last(), std::vector<std::size_t>{3});
  ASSERT_TRUE(finished());
}

TEST_F(Dispatch, CancelAfterTwoChunks) {
  start(request("c"));
  auto e = exchange();
  e->answer(200);
  e->push("one");
  e->push("two");
  // The three reads take the head and the two data chunks. Cancelling then sends the closing chunk
  // at once and releases the exchange, so the later push reaches nobody.
  next_message();
  next_message();
  next_message();
  token_.cancel();
  EXPECT_EQ(next_message(), TunnelMessage(ResponseChunk{"c", "", true}));
  ASSERT_TRUE(finished());
  EXPECT_TRUE(e->released());
  e->push("three");  // nobody reads it any more
}

TEST_F(Dispatch, CancelWhileWaitingForTheHead) {
  start(request("w"));
  auto e = exchange();
  // A cancel before the head still lets the head through once it comes. It is followed straight by
  // the closing chunk, and the pushed body is never sent.
  token_.cancel();
  e->answer(200);
  e->push("never sent");
  EXPECT_TRUE(std::holds_alternative<ResponseHead>(next_message()));
  EXPECT_EQ(next_message(), TunnelMessage(ResponseChunk{"w", "", true}));
  ASSERT_TRUE(finished());
}

TEST_F(Dispatch, ClosedQueueStopsWithoutClosingChunk) {
  start(request("q"));
  auto e = exchange();
  e->answer(200);
  e->push("one");
  next_message();
  next_message();
  // With the relay side closed, the next send fails and the task ends without a closing chunk. It
  // still releases the exchange and removes the pending entry.
  receiver_.close();
  e->push("two");
  ASSERT_TRUE(finished());
  EXPECT_TRUE(e->released());
  EXPECT_FALSE(pending_->contains("q"));
}

// While the texts queued for the relay and not yet written fill the window, the local answer is
// not read further; each text written lets the next piece through.
TEST_F(Dispatch, ReadsNoMoreWhileTheRelayLinkIsBehind) {
  auto window = use_window(1);  // any unwritten text fills it
  start(request("p"));
  auto e = exchange();
  e->answer(200);
  for (const char* frame : {"one", "two", "three"}) e->push(frame);
  e->end();
  std::string text = next_text();
  EXPECT_TRUE(std::holds_alternative<ResponseHead>(*deserialize_tunnel_message(text)));
  for (const char* piece : {"one", "two", "three"}) {
    // The pause leaves the task time to read on; the backlog must still be exactly the one
    // unwritten text.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(window->backlog(), text.size()) << "read past an unwritten text before " << piece;
    // Writing the held text frees the window, which lets exactly one more piece through before it
    // is full again.
    window->written(std::move(text));
    text = next_text();
    EXPECT_EQ(*deserialize_tunnel_message(text), TunnelMessage(ResponseChunk{"p", base64_encode(piece), false}));
  }
  window->written(std::move(text));
  EXPECT_EQ(next_message(), TunnelMessage(ResponseChunk{"p", "", true}));
  ASSERT_TRUE(finished());
}

// A task waiting for room still serves a cancel at once, and one whose writer has ended stops.
TEST_F(Dispatch, WaitingForRoomEndsOnCancelOrWhenTheWriterEnds) {
  for (bool cancel : {true, false}) {
    auto window = use_window(1);
    const std::string id = cancel ? "cancelled" : "writer gone";
    start(request(id));
    auto e = exchange();
    e->answer(200);
    e->push("never read");
    EXPECT_TRUE(std::holds_alternative<ResponseHead>(next_message())) << id;
    if (cancel) {
      token_.cancel();
      EXPECT_EQ(next_message(), TunnelMessage(ResponseChunk{id, "", true}));
    } else {
      // Closing both the queue and the window wakes the task waiting for room and lets it end
      // without a closing chunk.
      receiver_.close();
      window->close();
    }
    ASSERT_TRUE(finished()) << id;
    EXPECT_TRUE(e->released()) << id;
    EXPECT_FALSE(pending_->contains(id)) << id;
    // A fresh token for the second round, since the first one was cancelled.
    token_ = sync::CancellationToken();
  }
}

TEST(SendWindow, CountsWhatIsUnwrittenAndKeepsTheRoomOfLargeTexts) {
  // queued adds to the backlog and written subtracts from it. Room is lost at 120 of 100 and
  // returns at 60. room_signal is already cancelled while there is room, and is cancelled when
  // room returns or the window closes. TextPool keeps at most kKept texts, and take returns an
  // empty text that keeps its capacity.
  SendWindow window(100);
  EXPECT_TRUE(window.has_room());
  EXPECT_TRUE(window.room_signal().is_cancelled());
  window.queued(60);
  window.queued(60);
  EXPECT_FALSE(window.has_room());
  auto signal = window.room_signal();
  EXPECT_FALSE(signal.is_cancelled());
  window.written(std::string(60, 'x'));  // 60 left: below the limit again
  EXPECT_TRUE(signal.is_cancelled());
  EXPECT_TRUE(window.has_room());
  EXPECT_TRUE(window.take_room().empty());  // a small text's room is not kept

  window.queued(200);
  signal = window.room_signal();
  window.close();  // the writer has gone: nobody waits any more
  EXPECT_TRUE(signal.is_cancelled());
  EXPECT_TRUE(window.has_room());

  TextPool pool;
  for (std::size_t i = 0; i < TextPool::kKept + 2; ++i) pool.give(std::string(TextPool::kSmallest, 'x'));
  EXPECT_EQ(pool.kept(), TextPool::kKept);
  std::string room = pool.take();
  EXPECT_TRUE(room.empty());
  EXPECT_GE(room.capacity(), TextPool::kSmallest);
  EXPECT_EQ(pool.kept(), TextPool::kKept - 1);
}

TEST_F(Dispatch, RemovesWhateverTokenIsStoredUnderItsId) {
  // The task erases its id's entry even when a newer token now sits under that id, and it does not
  // cancel that token.
  start(request("d"));
  auto e = exchange();
  sync::CancellationToken newer;
  pending_->insert("d", newer);
  e->fail("x");
  next_message();
  ASSERT_TRUE(finished());
  EXPECT_FALSE(pending_->contains("d"));
  EXPECT_FALSE(newer.is_cancelled());
}

}  // namespace
