// The answer's body as a stream: early head, chunks as sent, back-pressure, giving up, failures,
// cancellation.
#include <gmock/gmock.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client_fixture.hpp"

namespace vireon::http_client::testing {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

// Covers the answer body as a stream. async_send completes once the head is read, body->next()
// yields a chunk, the end or an error, and async_read_all collects whatever is left. The servers
// are scripted coroutines on Peer, and a Gate holds a server back until the client side opens it,
// which proves what arrived before the server sent more. A BodyChunk is checked in layers: a
// failed one is an error, an empty one is the end, and otherwise it holds data. The tests also
// cover back-pressure, dropping the body, answers cut off mid-body, and cancellation by racing
// against a timer with ||.
class StreamingTest : public PathTest {};

// A chunked head with no length, so the body ends only with the terminating zero chunk.
const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

// Frames data as one chunk: its size in hex, CRLF, the data, CRLF. For example, "data: 1\n\n" is 9
// bytes and gets the size line "9\r\n".
std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

TEST_P(StreamingTest, HeadAndChunksArriveAsTheServerSendsThem) {
  Gate first, second;
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    co_await peer.write(kStreamHead);
    if (!co_await first.wait()) co_return;
    co_await peer.write(chunk("data: 1\n\n"));
    if (!co_await second.wait()) co_return;
    co_await peer.write(chunk("data: 2\n\n") + "0\r\n\r\n");
  });
  HttpClient client = make_client();
  run([&]() -> asio::awaitable<void> {
    auto answer = co_await client.async_send(request_to(server.url("/events")));
    // The head was delivered while the server was still held at the first gate, so the client did
    // not wait for any body.
    EXPECT_FALSE(first.is_open());
    if (!answer) co_return ADD_FAILURE() << answer.error().text();
    EXPECT_EQ(answer->status, 200u);
    EXPECT_EQ(answer->headers.get("content-type"), "text/event-stream");
    first.open();
    BodyChunk one = co_await answer->body->next();
    // The first chunk arrived before the second gate opened, so it was passed on as soon as the
    // server sent it.
    EXPECT_FALSE(second.is_open());
    if (!one || !*one) co_return ADD_FAILURE() << "no first chunk";
    EXPECT_EQ(**one, "data: 1\n\n");
    second.open();
    auto rest = co_await async_read_all(*answer->body);
    EXPECT_TRUE(rest);
    if (rest) {
      EXPECT_EQ(*rest, "data: 2\n\n");
    }
    BodyChunk after = co_await answer->body->next();  // the end stays the end
    EXPECT_TRUE(after && !*after);
  }());
}

TEST_P(StreamingTest, SlowReaderHoldsTheServerBackInsteadOfBuffering) {
  // 48 MiB in total, sent in 256 KiB writes.
  constexpr std::size_t kTotal = 48u << 20, kWrite = 256u << 10;
  std::atomic<std::size_t> written{0};
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    co_await peer.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n");
    const std::string piece(kWrite, 'z');
    while (written < kTotal) {
      if (!co_await peer.write(piece)) co_return;
      written += kWrite;
    }
  });
  HttpClient client = make_client();
  run([&]() -> asio::awaitable<void> {
    auto answer = co_await client.async_send(request_to(server.url("/big")));
    if (!answer) co_return ADD_FAILURE() << answer.error().text();
    BodyChunk first = co_await answer->body->next();
    if (!first || !*first) co_return ADD_FAILURE() << "no first chunk";
    std::size_t received = (*first)->size();
    // After reading one chunk the reader stops. written is sampled after 400 ms and again after
    // another 400 ms, and it must not grow between the two.
    co_await pause_for(std::chrono::milliseconds(400));
    std::size_t early = written;
    co_await pause_for(std::chrono::milliseconds(400));
    EXPECT_EQ(written.load(), early) << "the server could keep writing while nobody read";
    // Less than 24 MiB got through before the writes stalled.
    EXPECT_LT(early, kTotal / 2);
    std::size_t largest = 0;
    for (;;) {
      BodyChunk c = co_await answer->body->next();
      if (!c) co_return ADD_FAILURE() << c.error();
      if (!*c) break;
      received += (*c)->size();
      largest = std::max(largest, (*c)->size());
    }
    EXPECT_EQ(received, kTotal);
    // Even though each write is 256 KiB, no chunk handed to the caller exceeds 80 KiB.
    EXPECT_LE(largest, 80u << 10);
  }());
}

class DropTest : public PathCaseTest<bool> {};

TEST_P(DropTest, DroppingTheBodyClosesTheUpstreamConnection) {
  // When true, one chunk is read before the body is dropped; when false, it is dropped unread.
  const bool read_first = param();
  std::atomic<bool> closed{false};
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    co_await peer.write(kStreamHead + chunk(std::string(1000, 'a')));
    closed = co_await peer.wait_closed(std::chrono::seconds(10));
  });
  HttpClient client = make_client();
  run([&]() -> asio::awaitable<void> {
    auto answer = co_await client.async_send(request_to(server.url("/")));
    if (!answer) co_return ADD_FAILURE() << answer.error().text();
    if (read_first) {
      BodyChunk c = co_await answer->body->next();
      EXPECT_TRUE(c && *c);
    }
    // Destroying the body stream must close its connection, which the server records.
    answer->body.reset();
  }());
  EXPECT_TRUE(eventually([&] { return closed.load(); }));
  // The server saw a single connection, the one that was closed.
  EXPECT_EQ(server.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(ReadFirst, DropTest, ::testing::Combine(kPaths, ::testing::Bool()));

class CutOffTest : public PathCaseTest<bool> {};

TEST_P(CutOffTest, AnAnswerCutOffMidBodyEndsWithAnError) {
  // When true, a zero linger makes close reset the connection instead of ending it normally.
  const bool reset = param();
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    // The head announces 100000 bytes, but only 1000 follow before the close.
    co_await peer.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'a'));
    co_await peer.sleep(std::chrono::milliseconds(50));
    if (reset) peer.socket().set_option(tcp::socket::linger(true, 0));
    peer.socket().close();
  });
  HttpClient client = make_client();
  run([&]() -> asio::awaitable<void> {
    auto answer = co_await client.async_send(request_to(server.url("/cut")));
    if (!answer) co_return ADD_FAILURE() << answer.error().text();
    std::size_t received = 0;
    for (;;) {
      BodyChunk c = co_await answer->body->next();
      if (!c) {
        EXPECT_THAT(c.error(),
                    ::testing::StartsWith("error reading response body for url (" + server.url("/cut") + "): "));
        break;
      }
      if (!*c) co_return ADD_FAILURE() << "the body ended normally";
      received += (*c)->size();
    }
    // Exactly the 1000 bytes sent were delivered before the error.
    EXPECT_EQ(received, 1000u);
  }());
}

INSTANTIATE_TEST_SUITE_P(Reset, CutOffTest, ::testing::Combine(kPaths, ::testing::Bool()));

// Reading a body whole collects it as it arrives, well past the chunk limit of a streamed read;
// an answer cut off before its announced length gives the body error instead.
class ReadWholeTest : public PathCaseTest<bool> {};

TEST_P(ReadWholeTest, CollectsALargeBodyOrReportsItsCutOff) {
  const bool cut = param();
  constexpr std::size_t kTotal = 3u << 20, kWrite = 200u << 10;
  std::string body(kTotal, '\0');
  // A varied pattern makes misplaced or repeated bytes show in the comparison.
  for (std::size_t i = 0; i < kTotal; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    co_await peer.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n");
    // When cut, only a third arrives: 3 MiB / 3 = 1 MiB.
    const std::size_t sent = cut ? kTotal / 3 : kTotal;
    for (std::size_t at = 0; at < sent; at += kWrite) {
      co_await peer.write(std::string_view(body).substr(at, std::min(kWrite, sent - at)));
      // The 2 ms pauses spread the body over many reads instead of a few large ones.
      co_await peer.sleep(std::chrono::milliseconds(2));
    }
    if (cut) peer.socket().close();
  });
  HttpClient client = make_client();
  run([&]() -> asio::awaitable<void> {
    auto answer = co_await client.async_send(request_to(server.url("/whole")));
    if (!answer) co_return ADD_FAILURE() << answer.error().text();
    auto all = co_await async_read_all(*answer->body);
    if (cut) {
      EXPECT_FALSE(all);
      if (!all) {
        EXPECT_THAT(all.error(), ::testing::StartsWith("error reading response body for url ("));
      }
    } else {
      EXPECT_TRUE(all);
      if (all) {
        EXPECT_TRUE(*all == body) << "got " << all->size() << " bytes";
      }
    }
  }());
}

INSTANTIATE_TEST_SUITE_P(CutOff, ReadWholeTest, ::testing::Combine(kPaths, ::testing::Bool()));

TEST_P(StreamingTest, CancellingTheSendAbandonsTheRequest) {
  std::atomic<bool> closed{false};
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    closed = co_await peer.wait_closed(std::chrono::seconds(10));
  });
  HttpClient client = make_client();
  run([&]() -> asio::awaitable<void> {
    auto winner =
        co_await (client.async_send(request_to(server.url("/"))) || pause_for(std::chrono::milliseconds(200)));
    EXPECT_EQ(winner.index(), 1u);
  }());
  // Cancelling the send closes its connection.
  EXPECT_TRUE(eventually([&] { return closed.load(); }));
}

TEST_P(StreamingTest, CancellingANextLeavesTheBodyReadable) {
  Gate gate;
  TestServer server([&](Peer& peer) -> asio::awaitable<void> {
    if (!co_await peer.read_request()) co_return;
    co_await peer.write(kStreamHead);
    if (!co_await gate.wait()) co_return;
    co_await peer.write(chunk("late") + "0\r\n\r\n");
  });
  HttpClient client = make_client();
  run([&]() -> asio::awaitable<void> {
    auto answer = co_await client.async_send(request_to(server.url("/")));
    if (!answer) co_return ADD_FAILURE() << answer.error().text();
    // Nothing arrives while the gate is shut, so the 100 ms timer wins and the pending next is
    // cancelled.
    auto winner = co_await (answer->body->next() || pause_for(std::chrono::milliseconds(100)));
    EXPECT_EQ(winner.index(), 1u);
    // The chunk is sent only after the cancellation, so the read that follows must still receive
    // it.
    gate.open();
    auto rest = co_await async_read_all(*answer->body);
    EXPECT_TRUE(rest);
    if (rest) {
      EXPECT_EQ(*rest, "late");
    }
  }());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, StreamingTest, kPaths);

}  // namespace
}  // namespace vireon::http_client::testing
