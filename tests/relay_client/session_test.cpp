// The relay session against the stand-in relay over real sockets, with the local server played by a
// scripted client: answers streamed to the public client, cancel, the head time-out, eviction, a
// dropped connection, and the frames a session must ignore.
#include <gtest/gtest.h>

#include <thread>

#include "client/send_window.hpp"
#include "client/tunnel_message.hpp"
#include "core/base64.hpp"
#include "public_client.hpp"
#include "tunnel_fixture.hpp"

namespace {

using namespace vireon;
using namespace vireon::relay_client;
using namespace vireon::relay_client::test;
using namespace std::chrono_literals;

class Session : public ::testing::Test, public TunnelFixture {
 protected:
  std::string host(const std::string& subdomain) const {
    return subdomain + ".localhost:" + std::to_string(relay_.public_port());
  }
  // Connects as "alpha" and checks it worked.
  void connect_alpha(std::chrono::milliseconds head_timeout = kHeadTimeout) {
    auto url = connect(std::string("alpha"), kToken, head_timeout);
    ASSERT_TRUE(url.has_value()) << url.error();
  }
  std::shared_ptr<LocalExchange> local_exchange() {
    auto e = local_->next_exchange();
    EXPECT_NE(e, nullptr) << "no request reached the local server";
    return e;
  }
  // The messages the client sent for exchange id, decoded.
  std::vector<TunnelMessage> messages_for(const std::string& id) const {
    std::vector<TunnelMessage> out;
    for (const auto& text : frames_for(id)) out.push_back(*deserialize_tunnel_message(text));
    return out;
  }
  bool ends_with_closing_chunk(const std::string& id) const {
    auto m = messages_for(id);
    return !m.empty() && m.back() == TunnelMessage(ResponseChunk{id, "", true});
  }
};

TEST_F(Session, ConnectedIsCalledOnceBeforeTheFirstFrameIsServed) {
  standin::Options o = accepting(kToken);
  o.after_ack = {serialize_tunnel_message(TunnelRequest{"early", "GET", "/", {}, std::nullopt})};
  TunnelFixture f(o);
  auto url = f.connect(std::string("alpha"));
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(f.connected_urls(), std::vector<std::string>{f.relay_.public_url("alpha")});
  auto e = f.local_->next_exchange();
  ASSERT_NE(e, nullptr);  // the frame sent right after the acknowledgement was kept for the session
  EXPECT_EQ(f.connected_urls().size(), 1u);
}

TEST_F(Session, FailedRegistrationCallsNeitherNotification) {
  auto r = connect(std::string("alpha"), "wrong token");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Authentication failed: invalid tunnel token");
  EXPECT_TRUE(connected_urls().empty());
  EXPECT_FALSE(closed(200ms).has_value());
}

TEST_F(Session, LargeAnswerArrivesAsFourChunksAndTheClosingOne) {
  connect_alpha();
  PublicClient pub(relay_.public_port());
  pub.send("GET", "/big", host("alpha"));
  auto e = local_exchange();
  HeaderMap fields;
  fields.append("content-type", "application/octet-stream");
  e->answer(200, fields);
  std::string body;
  for (int i = 0; i < 200'000; ++i) body += static_cast<char>('a' + i % 26);
  e->push(body);
  e->end();
  ASSERT_TRUE(pub.read_head());
  EXPECT_EQ(pub.status(), 200u);
  EXPECT_EQ(pub.field("content-type"), "application/octet-stream");
  ASSERT_TRUE(pub.read_to_end());
  EXPECT_EQ(pub.body(), body);

  auto m = messages_for("1");
  ASSERT_EQ(m.size(), 6u);  // head, four chunks, closing chunk
  EXPECT_TRUE(std::holds_alternative<ResponseHead>(m[0]));
  std::vector<std::size_t> sizes;
  for (std::size_t i = 1; i < 5; ++i) sizes.push_back(base64_decode(std::get<ResponseChunk>(m[i]).data)->size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65'536, 65'536, 65'536, 3'392}));
  EXPECT_EQ(m[5], TunnelMessage(ResponseChunk{"1", "", true}));
}

// Many times what the session lets wait unwritten: every text the writer sends makes room again.
TEST_F(Session, AnswerOfManyWindowsArrivesWhole) {
  connect_alpha();
  PublicClient pub(relay_.public_port());
  pub.send("GET", "/big", host("alpha"));
  auto e = local_exchange();
  e->answer(200);
  std::string body;
  for (int frame = 0; body.size() < 8 * SendWindow::kLimit; ++frame) {
    std::string bytes(65'536, static_cast<char>('a' + frame % 26));
    body += bytes;
    e->push(std::move(bytes));
  }
  e->end();
  ASSERT_TRUE(pub.read_head());
  ASSERT_TRUE(pub.read_to_end());
  EXPECT_EQ(pub.body().size(), body.size());
  EXPECT_TRUE(pub.body() == body);
  EXPECT_TRUE(ends_with_closing_chunk("1"));
}

TEST_F(Session, FirstBytesReachThePublicClientBeforeTheLocalAnswerEnds) {
  connect_alpha();
  PublicClient pub(relay_.public_port());
  pub.send("GET", "/events", host("alpha"));
  auto e = local_exchange();
  e->answer(200);
  e->push("data: first\n\n");
  ASSERT_TRUE(pub.read_head());
  ASSERT_TRUE(pub.read_body_at_least(13));
  EXPECT_EQ(pub.body(), "data: first\n\n");
  EXPECT_FALSE(e->released());  // the local answer is still going
  e->push("data: second\n\n");
  e->end();
  ASSERT_TRUE(pub.read_to_end());
  EXPECT_EQ(pub.body(), "data: first\n\ndata: second\n\n");
}

TEST_F(Session, PublicClientGoingAwayCancelsAfterTwoChunks) {
  connect_alpha();
  auto pub = std::make_unique<PublicClient>(relay_.public_port());
  pub->send("GET", "/stream", host("alpha"));
  auto e = local_exchange();
  e->answer(200);
  e->push("one");
  e->push("two");
  ASSERT_TRUE(pub->read_head());
  ASSERT_TRUE(pub->read_body_at_least(6));
  pub->close();
  ASSERT_TRUE(eventually([&] { return e->released(); }));  // reading of the local answer stopped
  ASSERT_TRUE(eventually([&] { return ends_with_closing_chunk("1"); }));
  // Head, two chunks and, although the local answer has not ended, the closing chunk.
  ASSERT_EQ(messages_for("1").size(), 4u);
  e->push("three");  // nothing more is sent for it
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(messages_for("1").size(), 4u);
}

TEST_F(Session, HeadTimeoutAnswersWithAnError) {
  connect_alpha(400ms);
  PublicClient pub(relay_.public_port());
  auto begun = std::chrono::steady_clock::now();
  pub.send("GET", "/slow", host("alpha"));
  auto e = local_exchange();
  ASSERT_TRUE(pub.read_head());
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 400ms);
  EXPECT_EQ(pub.status(), 502u);
  ASSERT_TRUE(pub.read_to_end());
  EXPECT_EQ(pub.body(), "upstream headers timeout\n");
  EXPECT_TRUE(eventually([&] { return e->abandoned(); }));
  const std::vector<TunnelMessage> expected{ResponseError{"1", "upstream headers timeout"}};
  EXPECT_EQ(messages_for("1"), expected);
}

TEST_F(Session, EvictionPrintsTheNoticeAndReportsEvicted) {
  for (const std::string reason : {"maintenance window", ""}) {
    TunnelFixture f;
    ASSERT_TRUE(f.connect(std::string("alpha")).has_value());
    ASSERT_TRUE(f.relay_.evict("alpha", reason));
    EXPECT_EQ(f.closed(), std::optional<bool>(true));
    EXPECT_EQ(f.terminal_.output(), "  evicted tunnel evicted: " + reason + "\n");
    EXPECT_EQ(f.closed_calls(), 1);
  }
}

TEST_F(Session, OtherCloseCodesEndQuietly) {
  connect_alpha();
  ASSERT_TRUE(relay_.close("alpha", 1000, "bye"));
  EXPECT_EQ(closed(), std::optional<bool>(false));
  EXPECT_EQ(terminal_.output(), "");
}

// A relay that keeps TCP open after its close frame, for a while or until the client gives up:
// the refusal and the eviction are acted on when the frame arrives, and the closing handshake is
// finished behind them, waiting for the relay only as long as the client's closing time-out.
TEST(CloseFrames, AreActedOnWhenTheyArriveWhileTheRelayHoldsTcpOpen) {
  struct Case {
    const char* what;
    bool during_registration;  // else the relay evicts a registered tunnel
    std::chrono::milliseconds hold;
    bool client_closes;  // the hold outlasts the client's closing time-out
  };
  const Case cases[] = {
      {"refused, held a while", true, 1500ms, false},
      {"refused, held for ever", true, standin::kHoldForever, true},
      {"evicted, held a while", false, 1500ms, false},
      {"evicted, held for ever", false, standin::kHoldForever, true},
  };
  constexpr auto kAtOnce = 750ms;
  constexpr auto kClientClosingTimeout = 300ms;
  for (const auto& c : cases) {
    standin::Options o = accepting(TunnelFixture::kToken);
    o.hold_after_close = c.hold;
    if (c.during_registration) o.before_answer = {standin::ScriptStep::close(4001, "bad token")};
    TunnelFixture f(o);
    if (c.client_closes) f.closing_timeout = kClientClosingTimeout;

    auto began = std::chrono::steady_clock::now();
    if (c.during_registration) {
      auto r = f.connect(std::string("alpha"));
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error(), "Authentication failed: bad token") << c.what;
    } else {
      ASSERT_TRUE(f.connect(std::string("alpha")).has_value()) << c.what;
      began = std::chrono::steady_clock::now();
      ASSERT_TRUE(f.relay_.evict("alpha", "moved elsewhere")) << c.what;
      EXPECT_EQ(f.closed(5s), std::optional<bool>(true)) << c.what;
      EXPECT_EQ(f.terminal_.output(), "  evicted tunnel evicted: moved elsewhere\n") << c.what;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, kAtOnce) << c.what;

    // The client answered the close frame (the hold began after the handshake) and then waited:
    // for the relay to close TCP, or, when it would not, for its own closing time-out.
    ASSERT_TRUE(eventually([&] { return !f.relay_.held_closes().empty(); }, 5s)) << c.what;
    auto held = f.relay_.held_closes().front();
    if (c.client_closes) {
      ASSERT_TRUE(held.client_closed_after.has_value()) << c.what;
      EXPECT_GE(*held.client_closed_after, kClientClosingTimeout - 50ms) << c.what;
      EXPECT_LT(*held.client_closed_after, kClientClosingTimeout + 2s) << c.what;
    } else {
      EXPECT_FALSE(held.client_closed_after.has_value()) << c.what;
    }
  }
}

TEST_F(Session, DroppedConnectionMidStream) {
  connect_alpha();
  PublicClient pub(relay_.public_port());
  pub.send("GET", "/stream", host("alpha"));
  auto e = local_exchange();
  e->answer(200);
  e->push("part");
  ASSERT_TRUE(pub.read_head());
  ASSERT_TRUE(pub.read_body_at_least(4));
  ASSERT_TRUE(relay_.drop("alpha"));
  EXPECT_EQ(closed(), std::optional<bool>(false));
  EXPECT_FALSE(pub.read_to_end());  // the public answer is cut short
  // The session reports its end before it stops the writer, so a send may still be queued just
  // after on_closed; the task stops at its first send once the queue is closed, without a closing
  // chunk.
  ASSERT_TRUE(eventually([&] {
    e->push("more");
    return e->released();
  }));
  EXPECT_FALSE(ends_with_closing_chunk("1"));
  EXPECT_EQ(terminal_.output(), "");
}

TEST_F(Session, FramesTheSessionIgnores) {
  connect_alpha();
  auto valid = serialize_tunnel_message(TunnelRequest{"r1", "GET", "/", {}, std::nullopt});
  ASSERT_TRUE(relay_.send_text("alpha", "not json"));
  ASSERT_TRUE(relay_.send_text("alpha", serialize_tunnel_message(ResponseHead{"r0", 200, {}})));
  ASSERT_TRUE(relay_.send_binary("alpha", valid));
  ASSERT_TRUE(relay_.send_text("alpha", serialize_tunnel_message(Cancel{"never-seen"})));
  ASSERT_TRUE(relay_.send_text("alpha", valid));
  auto e = local_exchange();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(local_->requests_seen(), 1u);  // only the last frame started a task
  e->answer(204);
  e->end();
  ASSERT_TRUE(eventually([&] { return ends_with_closing_chunk("r1"); }));
  EXPECT_FALSE(closed(50ms).has_value());  // the session goes on
}

TEST_F(Session, RepeatedIdCancelReachesTheNewerTask) {
  connect_alpha();
  auto again = serialize_tunnel_message(TunnelRequest{"dup", "GET", "/", {}, std::nullopt});
  ASSERT_TRUE(relay_.send_text("alpha", again));
  auto older = local_exchange();
  ASSERT_TRUE(relay_.send_text("alpha", again));
  auto newer = local_exchange();
  older->answer(200);
  newer->answer(200);
  ASSERT_TRUE(eventually([&] { return messages_for("dup").size() == 2; }));
  ASSERT_TRUE(relay_.send_text("alpha", serialize_tunnel_message(Cancel{"dup"})));
  ASSERT_TRUE(eventually([&] { return newer->released(); }));
  EXPECT_FALSE(older->released());
  older->push("still here");
  older->end();
  ASSERT_TRUE(eventually([&] { return messages_for("dup").size() == 5; }));
  auto m =
      messages_for("dup");  // two heads, the closing chunk of the newer, a chunk and the closing chunk of the older
  EXPECT_EQ(m[2], TunnelMessage(ResponseChunk{"dup", "", true}));
  EXPECT_EQ(m[3], TunnelMessage(ResponseChunk{"dup", base64_encode("still here"), false}));
}

}  // namespace
