// Registration against the stand-in relay over real sockets: with and without a subdomain, every
// way of answering an offer, and every failure a relay can cause.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "client/registration.hpp"
#include "client_runtime.hpp"
#include "standin_relay.hpp"

namespace {

using namespace vireon;
using relay::test::ClientRuntime;
using relay::test::PipeTerminal;
using standin::Options;
using standin::ScriptStep;
using standin::StandinRelay;

constexpr const char* kToken = "secret-token";

Options accepting_token() {
  Options o;
  o.tokens = {kToken};
  return o;
}

Options with_offer(std::vector<std::string> offer) {
  Options o = accepting_token();
  o.offer = std::move(offer);
  return o;
}

class Registration : public ::testing::Test {
 protected:
  // The public URL, or the failure text.
  Expected<std::string, std::string> connect(StandinRelay& relay, std::optional<std::string> subdomain,
                                             PipeTerminal& terminal, std::string token = kToken,
                                             std::string base_url = "") {
    if (base_url.empty()) base_url = relay.relay_url();
    auto r = runtime_.run(relay::async_register(base_url, token, std::move(subdomain), terminal.terminal()));
    if (!r) return unexpected(r.error());
    return r->public_url;
  }
  // The text frames the client sent, in order.
  static std::vector<std::string> sent(const StandinRelay& relay) {
    std::vector<std::string> out;
    for (const auto& f : relay.received()) out.push_back(f.text);
    return out;
  }

  ClientRuntime runtime_;
};

TEST_F(Registration, WithAndWithoutSubdomain) {
  StandinRelay relay(accepting_token());
  PipeTerminal t;
  auto named = connect(relay, std::string("alpha"), t);
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ(*named, relay.public_url("alpha"));
  auto unnamed = connect(relay, std::nullopt, t);
  ASSERT_TRUE(unnamed.has_value()) << unnamed.error();
  EXPECT_EQ(*unnamed, relay.public_url("tunnel-1"));
  auto empty = connect(relay, std::string(), t);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(sent(relay), (std::vector<std::string>{R"({"token":"secret-token","subdomain":"alpha"})",
                                                   R"({"token":"secret-token","subdomain":null})",
                                                   R"({"token":"secret-token","subdomain":""})"}));
  EXPECT_EQ(t.output(), "");
}

TEST_F(Registration, BaseUrlForms) {
  StandinRelay relay(accepting_token());
  PipeTerminal t;
  auto port = std::to_string(relay.relay_port());
  for (const auto& base : {"http://127.0.0.1:" + port + "///", "ws://127.0.0.1:" + port}) {
    auto r = connect(relay, std::nullopt, t, kToken, base);
    EXPECT_TRUE(r.has_value()) << base << ": " << r.error();
  }
}

TEST_F(Registration, SingleNameOfferIsAnsweredSilently) {
  StandinRelay relay(with_offer({"alpha"}));
  PipeTerminal t("2\n");
  auto r = connect(relay, std::nullopt, t);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, relay.public_url("alpha"));
  EXPECT_EQ(t.output(), "");
  EXPECT_EQ(t.rest_of_input(), "2\n");
  EXPECT_EQ(sent(relay).back(), R"({"subdomain":"alpha"})");
}

TEST_F(Registration, OfferAnsweredAtThePrompt) {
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
    StandinRelay relay(with_offer({"alpha", "*.team"}));
    PipeTerminal t(c.input);
    auto r = connect(relay, std::nullopt, t);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error();
      EXPECT_EQ(*r, relay.public_url(c.result));
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error(), c.result);
    }
    EXPECT_EQ(t.output(), "\nAvailable subdomains:\n  [1] alpha\n  [2] *.team\nPick a subdomain (number or name): ")
        << c.input;
  }
}

TEST_F(Registration, WildcardOnlyOfferPrompts) {
  StandinRelay relay(with_offer({"*.team"}));
  PipeTerminal t("me.team\n");
  auto r = connect(relay, std::nullopt, t);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, relay.public_url("me.team"));
  EXPECT_EQ(t.output(), "\nAvailable subdomains:\n  [1] *.team\nPick a subdomain (number or name): ");
}

TEST_F(Registration, FailuresARelayCauses) {
  struct Case {
    const char* name;
    Options options;
    std::string token;
    std::string error;  // exact text, or prefix when it ends in ": "
  };
  auto scripted = [](std::vector<ScriptStep> steps) {
    Options o = accepting_token();
    o.before_answer = std::move(steps);
    return o;
  };
  const Case cases[] = {
      {"bad token", accepting_token(), "wrong", "Authentication failed: invalid tunnel token"},
      {"empty offer", with_offer({}), kToken, "No subdomains available for this token"},
      {"close with code and reason", scripted({ScriptStep::close(4001, "bad token")}), kToken,
       "Authentication failed: bad token"},
      {"close with code, no reason", scripted({ScriptStep::close(4005, "")}), kToken, "Authentication failed: "},
      {"close without code", scripted({ScriptStep::close_without_code()}), kToken,
       "Authentication failed: relay closed connection"},
      {"connection dropped", scripted({ScriptStep::drop()}), kToken, "WebSocket error: "},
  };
  for (const auto& c : cases) {
    StandinRelay relay(c.options);
    PipeTerminal t;
    auto r = connect(relay, std::nullopt, t, c.token);
    ASSERT_FALSE(r.has_value()) << c.name;
    if (c.error.ends_with(": ") && c.error != "Authentication failed: ") {
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
      EXPECT_GT(r.error().size(), c.error.size()) << c.name;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST_F(Registration, ConnectFailures) {
  StandinRelay relay(accepting_token());
  PipeTerminal t;
  // Nothing listens on a port that was just released.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
  auto free_port = probe.local_endpoint().port();
  probe.close();
  auto refused = connect(relay, std::nullopt, t, kToken, "http://127.0.0.1:" + std::to_string(free_port));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Failed to connect to relay: Connection refused");

  // The relay answers the handshake on another path with 404.
  auto declined = connect(relay, std::nullopt, t, kToken, relay.relay_url() + "/base/");
  ASSERT_FALSE(declined.has_value());
  EXPECT_TRUE(declined.error().starts_with("Failed to connect to relay: ")) << declined.error();

  auto bad_url = connect(relay, std::nullopt, t, kToken, "HTTPS://127.0.0.1");
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_TRUE(bad_url.error().starts_with("Failed to connect to relay: ")) << bad_url.error();
}

TEST_F(Registration, SkipsFramesThatAreNeitherOfferNorAck) {
  Options o = accepting_token();
  o.before_answer = {ScriptStep::ping(), ScriptStep::send_binary(R"({"subdomain":"x","url":"binary"})"),
                     ScriptStep::send_text("hello"), ScriptStep::send_text(R"({"url":"no-subdomain"})"),
                     ScriptStep::send_text(R"({"subdomains":"not-a-list"})")};
  StandinRelay relay(o);
  PipeTerminal t;
  auto r = connect(relay, std::string("alpha"), t);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, relay.public_url("alpha"));
}

TEST_F(Registration, AckWithExtraMembersIsTakenAsItStands) {
  Options o = accepting_token();
  o.ack_text = R"({"subdomains":["a"],"extra":{"x":1},"url":"anything at all","subdomain":"ignored"})";
  StandinRelay relay(o);
  PipeTerminal t;
  auto r = connect(relay, std::string("alpha"), t);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, "anything at all");
}

}  // namespace
