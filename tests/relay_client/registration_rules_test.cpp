// The registration's pure rules: the registration URL, the frames, and the subdomain pick.
#include <gtest/gtest.h>

#include "client/registration_frames.hpp"
#include "client/registration_url.hpp"
#include "client/subdomain_prompt.hpp"

namespace {

using namespace vireon::relay_client;

TEST(RegistrationUrl, FollowsTheSchemeRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://relay.example/", "wss://relay.example/_tunnel/register"},
      {"http://relay.example:81", "ws://relay.example:81/_tunnel/register"},
      {"wss://relay.example///", "wss://relay.example/_tunnel/register"},
      {"ws://relay.example", "ws://relay.example/_tunnel/register"},
      {"relay.example", "wss://relay.example/_tunnel/register"},
      {"https://relay.example/base/", "wss://relay.example/base/_tunnel/register"},
      {"HTTPS://relay.example", "wss://HTTPS://relay.example/_tunnel/register"},
      {"", "wss:///_tunnel/register"},
  };
  // Streaming the base after the check names the failing case in the test output.
  for (const auto& [base, url] : cases) EXPECT_EQ(registration_url(base), url) << base;
}

TEST(RegistrationFrames, WritesTheRequestAndPick) {
  // A missing subdomain is written as JSON null, while an empty string stays a quoted empty
  // string, so the two differ on the wire.
  EXPECT_EQ(register_request_text("t", std::nullopt), R"({"token":"t","subdomain":null})");
  EXPECT_EQ(register_request_text("t", std::string()), R"({"token":"t","subdomain":""})");
  // A quote inside the token comes out escaped in the JSON text.
  EXPECT_EQ(register_request_text("a\"b", std::string("s")), R"({"token":"a\"b","subdomain":"s"})");
  EXPECT_EQ(subdomain_pick_text("alpha"), R"({"subdomain":"alpha"})");
}

TEST(RegistrationFrames, ReadsAcknowledgementsAndOffers) {
  // Unknown members such as extra are ignored when an acknowledgement is read.
  auto ack = read_register_ack(R"({"url":"http://a.localhost:1","subdomain":"a","extra":[1]})");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->url, "http://a.localhost:1");
  // A two-element array is also accepted as an acknowledgement, and so is an object that
  // additionally carries subdomains.
  EXPECT_TRUE(read_register_ack(R"(["a","u"])").has_value());
  EXPECT_TRUE(read_register_ack(R"({"subdomain":"a","url":"u","subdomains":["x"]})").has_value());
  // These are refused: a missing subdomain, a subdomain that is not a string, and text after the
  // object.
  EXPECT_FALSE(read_register_ack(R"({"url":"u"})").has_value());
  EXPECT_FALSE(read_register_ack(R"({"subdomain":1,"url":"u"})").has_value());
  EXPECT_FALSE(read_register_ack(R"({"subdomain":"a","url":"u"} x)").has_value());

  auto offer = read_subdomain_offer(R"({"subdomains":["alpha","*.team"]})");
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->subdomains, (std::vector<std::string>{"alpha", "*.team"}));
  // An offer may also come as an array whose single element is the list of names.
  auto positional = read_subdomain_offer(R"([["alpha"]])");
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(positional->subdomains, std::vector<std::string>{"alpha"});
  // An empty list still parses as an offer, but a list holding a non-string, or a plain string in
  // the list's place, does not.
  EXPECT_TRUE(read_subdomain_offer(R"({"subdomains":[]})").has_value());
  EXPECT_FALSE(read_subdomain_offer(R"({"subdomains":[1]})").has_value());
  EXPECT_FALSE(read_subdomain_offer(R"({"subdomains":"alpha"})").has_value());
}

TEST(SubdomainPrompt, WritesTheNumberedList) {
  EXPECT_EQ(offer_prompt_text({"alpha", "*.team"}),
            "\nAvailable subdomains:\n  [1] alpha\n  [2] *.team\nPick a subdomain (number or name): ");
}

TEST(SubdomainPrompt, PicksByNumberOrName) {
  const std::vector<std::string> offer{"alpha", "*.team"};
  // A number counts from 1 and may have one leading plus and leading zeros. Anything else is
  // returned unchanged as a name. This includes 0, numbers past the list, a minus, a double plus,
  // a lone plus and a number too long for any integer.
  const std::pair<const char*, const char*> picks[] = {
      {"1", "alpha"}, {"+1", "alpha"}, {"01", "alpha"}, {"beta", "beta"},
      {"*.x", "*.x"}, {"0", "0"},      {"3", "3"},      {"-1", "-1"},
      {"++1", "++1"}, {"+", "+"},      {"", ""},        {"99999999999999999999", "99999999999999999999"},
  };
  for (const auto& [answer, pick] : picks) {
    auto r = pick_from_answer(offer, answer);
    ASSERT_TRUE(r.has_value()) << answer;
    EXPECT_EQ(*r, pick) << answer;
  }
  // Entry 2 is a wildcard pattern, so picking it by number gives an error text instead of a name.
  auto wildcard = pick_from_answer(offer, "2");
  ASSERT_FALSE(wildcard.has_value());
  EXPECT_EQ(wildcard.error(), "'*.team' is a wildcard pattern - enter a concrete subdomain name instead");
}

TEST(SubdomainPrompt, TrimsUnicodeWhiteSpace) {
  // Unicode white space is removed at both ends, including multi-byte UTF-8 spaces and separators.
  // Inner spaces, letters and the zero-width space stay.
  const std::pair<std::string, std::string> cases[] = {
      {" 1 \n", "1"},
      {"\t\r\n", ""},
      {"\xc2\xa0"
       "beta\xe3\x80\x80",
       "beta"},                                // no-break space, ideographic space
      {"\xe2\x80\x83x y\xe2\x80\xa8", "x y"},  // em space, line separator
      {"\xc3\xa9", "\xc3\xa9"},                // a letter stays
      {"\xe2\x80\x8b"
       "a",
       "\xe2\x80\x8b"
       "a"},  // zero-width space is not white space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

}  // namespace
