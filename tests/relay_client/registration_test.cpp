// Registration against the stand-in relay over real sockets: with and without a subdomain, every
// way of answering an offer, and every failure a relay can cause.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "tunnel_fixture.hpp"

namespace {

using namespace vireon;
using relay_client::test::accepting;
using relay_client::test::TunnelFixture;
using standin::Options;
using standin::ScriptStep;

// This is the token the fixture's relay accepts; a case wanting a refusal passes a different one.
constexpr const char* kToken = TunnelFixture::kToken;

// Builds options for a relay that accepts kToken and then sends the given names as a subdomain
// offer.
Options with_offer(std::vector<std::string> offer) {
  Options o = accepting(kToken);
  o.offer = std::move(offer);
  return o;
}

// The text frames the client sent, in order.
std::vector<std::string> sent(const TunnelFixture& f) {
  std::vector<std::string> out;
  for (const auto& frame : f.relay_.received()) out.push_back(frame.text);
  return out;
}

// This is the exact text printed for an offer of alpha and *.team, listed in offer order and
// numbered from 1.
const char* kTwoEntryPrompt = "\nAvailable subdomains:\n  [1] alpha\n  [2] *.team\nPick a subdomain (number or name): ";

// One fixture registers three times in a row. A named request gets that name in its public URL,
// while an unnamed one gets the relay's own tunnel-1. The frame check shows that null and the
// empty string are sent differently, and with no offer nothing is printed.
TEST(Registration, WithAndWithoutSubdomain) {
  TunnelFixture f;
  auto named = f.connect(std::string("alpha"));
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ(*named, f.relay_.public_url("alpha"));
  auto unnamed = f.connect(std::nullopt);
  ASSERT_TRUE(unnamed.has_value()) << unnamed.error();
  EXPECT_EQ(*unnamed, f.relay_.public_url("tunnel-1"));
  auto empty = f.connect(std::string());
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(sent(f), (std::vector<std::string>{R"({"token":"secret-token","subdomain":"alpha"})",
                                               R"({"token":"secret-token","subdomain":null})",
                                               R"({"token":"secret-token","subdomain":""})"}));
  EXPECT_EQ(f.connected_urls(), (std::vector<std::string>{*named, *unnamed, *empty}));
  EXPECT_EQ(f.terminal_.output(), "");
}

// Trailing slashes on an http base, and a ws base, both reach the same relay.
TEST(Registration, BaseUrlForms) {
  TunnelFixture f;
  auto port = std::to_string(f.relay_.relay_port());
  for (const auto& base : {"http://127.0.0.1:" + port + "///", "ws://127.0.0.1:" + port}) {
    f.base_url = base;
    auto r = f.connect(std::nullopt);
    EXPECT_TRUE(r.has_value()) << base << ": " << r.error();
  }
}

// An offer holding one concrete name is answered with that name without a prompt, so the queued
// input stays unread.
TEST(Registration, SingleNameOfferIsAnsweredSilently) {
  TunnelFixture f(with_offer({"alpha"}), "2\n");
  auto r = f.connect(std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, f.relay_.public_url("alpha"));
  EXPECT_EQ(f.terminal_.output(), "");
  EXPECT_EQ(f.terminal_.rest_of_input(), "2\n");
  EXPECT_EQ(sent(f).back(), R"({"subdomain":"alpha"})");
}

// Each case runs on a fresh fixture, so the terminal holds only that case's prompt. Names outside
// the offer, numbers past the list and an empty answer all end in the text naming the pick.
// Invalid UTF-8 ends in a read failure instead.
TEST(Registration, OfferAnsweredAtThePrompt) {
  struct Case {
    std::string input;
    std::string result;  // the public URL's subdomain, or the failure text
    bool ok;
  };
  const Case cases[] = {
      {"1\n", "alpha", true},
      {"  +1  \n", "alpha", true},
      {"x.team\n", "x.team", true},
      {"2\n", "'*.team' is a wildcard pattern - enter a concrete subdomain name instead", false},
      {"beta\n", "Authentication failed: subdomain `beta` is not offered to this token", false},
      {"3\n", "Authentication failed: subdomain `3` is not offered to this token", false},
      {"", "Authentication failed: subdomain `` is not offered to this token", false},
      {"\xc3\x28\n", "Failed to read input: stream did not contain valid UTF-8", false},
  };
  for (const auto& c : cases) {
    TunnelFixture f(with_offer({"alpha", "*.team"}), c.input);
    auto r = f.connect(std::nullopt);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error();
      EXPECT_EQ(*r, f.relay_.public_url(c.result));
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error(), c.result);
      EXPECT_TRUE(f.connected_urls().empty());
    }
    // The prompt appears even when the answer then fails.
    EXPECT_EQ(f.terminal_.output(), kTwoEntryPrompt) << c.input;
  }
}

// An offer whose only entry is a wildcard still prompts, because that entry cannot be picked as it
// stands.
TEST(Registration, WildcardOnlyOfferPrompts) {
  TunnelFixture f(with_offer({"*.team"}), "me.team\n");
  auto r = f.connect(std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, f.relay_.public_url("me.team"));
  EXPECT_EQ(f.terminal_.output(), "\nAvailable subdomains:\n  [1] *.team\nPick a subdomain (number or name): ");
}

// Each relay-side failure maps to one fixed text. For a dropped connection only the prefix is
// fixed, and the size check proves the socket layer appended its own message.
TEST(Registration, FailuresARelayCauses) {
  struct Case {
    const char* name;
    Options options;
    std::string token;
    std::string error;  // exact text, or a prefix followed by the layer's own text when it ends in ": "
    bool prefix = false;
  };
  // These are options for a relay that runs the given steps before it would answer the
  // registration.
  auto scripted = [](std::vector<ScriptStep> steps) {
    Options o = accepting(kToken);
    o.before_answer = std::move(steps);
    return o;
  };
  // A close with a code reports its reason after the prefix, even when the reason is empty. A
  // close without a code gets a fixed reason instead.
  const Case cases[] = {
      {"bad token", accepting(kToken), "wrong", "Authentication failed: invalid tunnel token"},
      {"empty offer", with_offer({}), kToken, "No subdomains available for this token"},
      {"close with code and reason", scripted({ScriptStep::close(4001, "bad token")}), kToken,
       "Authentication failed: bad token"},
      {"close with code, no reason", scripted({ScriptStep::close(4005, "")}), kToken, "Authentication failed: "},
      {"close without code", scripted({ScriptStep::close_without_code()}), kToken,
       "Authentication failed: relay closed connection"},
      {"connection dropped", scripted({ScriptStep::drop()}), kToken, "WebSocket error: ", true},
  };
  for (const auto& c : cases) {
    TunnelFixture f(c.options);
    auto r = f.connect(std::nullopt, c.token);
    ASSERT_FALSE(r.has_value()) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
      EXPECT_GT(r.error().size(), c.error.size()) << c.name;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // No failure may reach the connected notification.
    EXPECT_TRUE(f.connected_urls().empty()) << c.name;
  }
}

TEST(Registration, ConnectFailures) {
  TunnelFixture f;
  // Nothing listens on a port that was just released.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port, which is read and then released.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
  auto free_port = probe.local_endpoint().port();
  probe.close();
  f.base_url = "http://127.0.0.1:" + std::to_string(free_port);
  auto refused = f.connect(std::nullopt);
  ASSERT_FALSE(refused.has_value());
  // Only the refused case has an exact text, with the system's message after the prefix.
  EXPECT_EQ(refused.error(), "Failed to connect to relay: Connection refused");

  // The relay answers the handshake on another path with 404.
  f.base_url = f.relay_.relay_url() + "/base/";
  auto declined = f.connect(std::nullopt);
  ASSERT_FALSE(declined.has_value());
  EXPECT_TRUE(declined.error().starts_with("Failed to connect to relay: ")) << declined.error();

  f.base_url = "HTTPS://127.0.0.1";
  auto bad_url = f.connect(std::nullopt);
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_TRUE(bad_url.error().starts_with("Failed to connect to relay: ")) << bad_url.error();
}

TEST(Registration, SkipsFramesThatAreNeitherOfferNorAck) {
  Options o = accepting(kToken);
  // Before the acknowledgement, the relay sends a ping, an acknowledgement-shaped binary frame,
  // non-JSON text, and JSON that matches neither shape. Each one must be skipped.
  o.before_answer = {ScriptStep::ping(), ScriptStep::send_binary(R"({"subdomain":"x","url":"binary"})"),
                     ScriptStep::send_text("hello"), ScriptStep::send_text(R"({"url":"no-subdomain"})"),
                     ScriptStep::send_text(R"({"subdomains":"not-a-list"})")};
  TunnelFixture f(o);
  auto r = f.connect(std::string("alpha"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, f.relay_.public_url("alpha"));
}

TEST(Registration, AckWithExtraMembersIsTakenAsItStands) {
  Options o = accepting(kToken);
  // The requested name was alpha, yet this frame is still taken as the acknowledgement. Its url is
  // used verbatim as the public URL and reported once.
  o.ack_text = R"({"subdomains":["a"],"extra":{"x":1},"url":"anything at all","subdomain":"ignored"})";
  TunnelFixture f(o);
  auto r = f.connect(std::string("alpha"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "anything at all");
  EXPECT_EQ(f.connected_urls(), std::vector<std::string>{"anything at all"});
}

}  // namespace
