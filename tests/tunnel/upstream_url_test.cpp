#include "tunnel/upstream_url.hpp"

#include <gtest/gtest.h>

namespace vireon::tunnel {
namespace {

struct OriginCase {
  const char* url;
  std::optional<std::string> origin;
};

TEST(UrlOrigin, TakesTheTextUpToTheFirstSlashAfterTheScheme) {
  const OriginCase cases[] = {
      {"http://127.0.0.1:3001/mcp", "http://127.0.0.1:3001"},
      {"https://Example.COM:443/a/b?c", "https://Example.COM:443"},
      {"https://user:pw@host/x", "https://user:pw@host"},
      {"https://host", "https://host"},
      {"https://host?q=1", "https://host?q=1"},
      {"https://host#frag/x", "https://host#frag"},
      {"http://", "http://"},
      {"ftp://files/x", "ftp://files"},
      {"a://b://c/d", "a://b:"},
      {"no-scheme/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

struct MapCase {
  const char* server;
  const char* path;
  const char* upstream;
};

TEST(MapUpstreamUrl, FollowsThePathTable) {
  const MapCase cases[] = {
      // the bare root: the server URL itself, trailing slashes removed
      {"http://h:1/mcp/", "/", "http://h:1/mcp"},
      {"http://h:1/mcp///", "/", "http://h:1/mcp"},
      // any other path is appended (so /mcp doubles)
      {"http://h:1/mcp/", "/mcp", "http://h:1/mcp/mcp"},
      {"http://h:1/mcp", "/x/y?z=1", "http://h:1/mcp/x/y?z=1"},
      // a root path with a query is not the bare root
      {"http://h:1/mcp/", "/?a=b", "http://h:1/mcp/?a=b"},
      // discovery paths go to the origin, query kept
      {"http://h:1/mcp/", "/.well-known/oauth-authorization-server?x=1",
       "http://h:1/.well-known/oauth-authorization-server?x=1"},
      {"http://h:1/mcp", "/oauth/token", "http://h:1/oauth/token"},
      // without the closing slash it is an ordinary path
      {"http://h:1/mcp", "/.well-known", "http://h:1/mcp/.well-known"},
      {"http://h:1/mcp", "/oauth", "http://h:1/mcp/oauth"},
      // the check looks only at the part before the query
      {"http://h:1/mcp", "/x?/.well-known/y", "http://h:1/mcp/x?/.well-known/y"},
      // case-sensitive
      {"http://h:1/mcp", "/.WELL-KNOWN/x", "http://h:1/mcp/.WELL-KNOWN/x"},
      // a server URL that is only an origin
      {"https://h", "/", "https://h"},
      {"https://h/", "/.well-known/x", "https://h/.well-known/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(map_upstream_url(c.path, c.server, url_origin(c.server)), c.upstream) << c.server << " " << c.path;
}

TEST(MapUpstreamUrl, DiscoveryPathsWithoutAnOriginUseTheServerUrl) {
  EXPECT_EQ(map_upstream_url("/oauth/x", "weird//", std::nullopt), "weird/oauth/x");
  EXPECT_EQ(map_upstream_url("/", "weird//", std::nullopt), "weird");
}

}  // namespace
}  // namespace vireon::tunnel
