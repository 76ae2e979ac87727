/*
 * Unit tests for the OAuth rewrite helpers. replace_all does plain substitution,
 * is_oauth_metadata_path picks the paths that qualify, rewrite_oauth_metadata returns a new body
 * or nothing when it leaves the body as it is, and rewrite_www_authenticate edits a HeaderMap in
 * place. An OriginSwap pairs the upstream origin with the public one, and either may be absent.
 */
#include "tunnel/oauth_rewrite.hpp"

#include <gtest/gtest.h>

namespace vireon::tunnel {
namespace {

// The first origin is the upstream's and the second the public one, as the "public URL not known
// yet" case shows by leaving the second empty.
const OriginSwap kSwap{"http://127.0.0.1:4000", "https://alpha.relay.test"};

TEST(ReplaceAll, ReplacesEveryOccurrenceLeftToRight) {
  EXPECT_EQ(replace_all("a-a-a", "a", "bb"), "bb-bb-bb");
  // The search resumes after each replaced match, so "aaa" yields one "x" followed by the leftover
  // "a".
  EXPECT_EQ(replace_all("aaa", "aa", "x"), "xa");
  EXPECT_EQ(replace_all("none", "z", "y"), "none");
  EXPECT_EQ(replace_all("", "z", "y"), "");
}

// Only the two metadata names count, at the root or directly under "/mcp", and a query is ignored.
// Deeper prefixes, suffixes, other names and different letter case are all rejected.
TEST(OAuthMetadataPath, OnlyTheFourPathsCountQueryIgnored) {
  const std::pair<const char*, bool> cases[] = {
      {"/.well-known/oauth-protected-resource", true},      {"/.well-known/oauth-authorization-server", true},
      {"/mcp/.well-known/oauth-protected-resource", true},  {"/mcp/.well-known/oauth-authorization-server?x=1", true},
      {"/.well-known/oauth-protected-resource/mcp", false}, {"/api/mcp/.well-known/oauth-protected-resource", false},
      {"/.well-known/openid-configuration", false},         {"/.well-known/OAUTH-protected-resource", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_oauth_metadata_path(path), expected) << path;
}

TEST(OAuthMetadataRewrite, ReplacesTheOriginWhereverItOccurs) {
  const std::string body =
      R"({"issuer":"http://127.0.0.1:4000","token_endpoint":"http://127.0.0.1:4000/oauth/token","x":"xhttp://127.0.0.1:4000y"})";
  auto out = rewrite_oauth_metadata("/.well-known/oauth-authorization-server?q", body, kSwap);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"({"issuer":"https://alpha.relay.test","token_endpoint":"https://alpha.relay.test/oauth/token","x":"xhttps://alpha.relay.testy"})");
}

TEST(OAuthMetadataRewrite, PassesUnchangedWhenAConditionFails) {
  const std::string with_origin = R"({"resource":"http://127.0.0.1:4000/mcp"})";
  struct Case {
    const char* what;
    const char* path;
    std::string body;
    OriginSwap swap;
  };
  const Case cases[] = {
      {"other path", "/mcp/x/.well-known/oauth-protected-resource", with_origin, kSwap},
      {"public URL not known yet",
       "/.well-known/oauth-protected-resource",
       with_origin,
       {"http://127.0.0.1:4000", std::nullopt}},
      {"no upstream origin", "/.well-known/oauth-protected-resource", with_origin, {std::nullopt, "https://p"}},
      {"same origins",
       "/.well-known/oauth-protected-resource",
       with_origin,
       {"http://127.0.0.1:4000", "http://127.0.0.1:4000"}},
      {"origin absent", "/.well-known/oauth-protected-resource", R"({"resource":"http://other/mcp"})", kSwap},
      {"not UTF-8", "/.well-known/oauth-protected-resource", with_origin + "\xff", kSwap},
      {"origin with explicit default port not in body",
       "/.well-known/oauth-protected-resource",
       R"({"resource":"https://h/mcp"})",
       {"https://h:443", "https://p"}},
  };
  // A failing condition gives an empty result rather than the unchanged body.
  for (const auto& c : cases) EXPECT_FALSE(rewrite_oauth_metadata(c.path, c.body, c.swap)) << c.what;
}

TEST(WwwAuthenticateRewrite, RewritesTheResourceMetadataUrl) {
  HeaderMap h;
  h.append("content-type", "application/json");
  h.append("www-authenticate",
           R"(Bearer resource_metadata="http://127.0.0.1:4000/.well-known/oauth-protected-resource")");
  // The header is replaced in place inside the map.
  rewrite_www_authenticate(h, kSwap);
  EXPECT_EQ(h.get("www-authenticate"),
            R"(Bearer resource_metadata="https://alpha.relay.test/.well-known/oauth-protected-resource")");
  // Headers that are not rewritten keep their place and order.
  EXPECT_EQ(h.pairs().front().name, "content-type");
}

TEST(WwwAuthenticateRewrite, LeavesTheHeaderWhenItCannotOrNeedNot) {
  const std::string value = R"(Bearer resource_metadata="http://127.0.0.1:4000/x")";
  struct Case {
    const char* what;
    std::string value;
    OriginSwap swap;
  };
  // Unchanged when there is no public origin, when both origins are equal, when the origin is
  // absent, when the value has a byte above 0x7E, or when the new value would contain a newline.
  const Case cases[] = {
      {"no public origin", value, {"http://127.0.0.1:4000", std::nullopt}},
      {"same origin", value, {"http://127.0.0.1:4000", "http://127.0.0.1:4000"}},
      {"origin not in value", R"(Bearer realm="x")", kSwap},
      {"value with a byte above 0x7E", value + "\xc3\xa9", kSwap},
      {"result not a valid header value", value, {"http://127.0.0.1:4000", "https://bad\nhost"}},
  };
  for (const auto& c : cases) {
    HeaderMap h;
    h.append("www-authenticate", c.value);
    rewrite_www_authenticate(h, c.swap);
    EXPECT_EQ(h.get("www-authenticate"), c.value) << c.what;
  }
  // A map without the header stays without it; nothing is added.
  HeaderMap none;
  rewrite_www_authenticate(none, kSwap);
  EXPECT_FALSE(none.contains("www-authenticate"));
}

}  // namespace
}  // namespace vireon::tunnel
