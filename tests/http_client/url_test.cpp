// URLs given as text: what the client makes of them, and the request target a server receives.
#include <gmock/gmock.h>

#include "client_fixture.hpp"
#include "http_client/url_text.hpp"

namespace vireon::http_client::testing {
namespace {

TEST(NormalizeUrl, RemovesStripsAndEncodesByComponent) {
  struct Case {
    std::string given;
    std::string sent;
  };
  const Case cases[] = {
      // Sent as written.
      {"http://h:1/mcp?x=1&y=%20#top", "http://h:1/mcp?x=1&y=%20#top"},
      {"http://h", "http://h"},
      {"https://h/a?b?c'd", "https://h/a?b?c%27d"},
      // Blanks: inside encoded, at the ends stripped with any other C0 control.
      {"http://h/echo?q=a b", "http://h/echo?q=a%20b"},
      {"http://h/a b/c", "http://h/a%20b/c"},
      {"http://h/echo?q=a ", "http://h/echo?q=a"},
      {" \x01\x1f http://h/x \n\x0b", "http://h/x"},
      {"http://h?q=a b", "http://h?q=a%20b"},
      // TAB, LF and CR are removed wherever they are, the authority included.
      {"http://h/a\tb?c\nd\re", "http://h/ab?cde"},
      {"http://h\t:1\n/", "http://h:1/"},
      // Each component's own set; "?" after the path and "#" stay delimiters.
      {"http://h/\"<>`{}'|", "http://h/%22%3C%3E%60%7B%7D'|"},
      {"http://h/p?\"<>'`{}", "http://h/p?%22%3C%3E%27`{}"},
      {"http://h/p#f \"<>`'?#", "http://h/p#f%20%22%3C%3E%60'?#"},
      {"http://h/p?q#f g", "http://h/p?q#f%20g"},
      {"http://h/\x02\x7f", "http://h/%02%7F"},
      // Non-ASCII as its UTF-8 bytes; bytes that are not UTF-8 are encoded as they are.
      {"http://h/caf\xc3\xa9?q=\xe2\x82\xac", "http://h/caf%C3%A9?q=%E2%82%AC"},
      {"http://h/\xff", "http://h/%FF"},
      // The authority is left to the parser.
      {"http://exa mple/", "http://exa mple/"},
      // Without "://" only the trimming applies.
      {"  not a url\t", "not a url"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string url = c.given;
    detail::normalize_url(url);
    EXPECT_EQ(url, c.sent) << "given: " << c.given;
  }
}

TEST_F(ClientTest, TheServerReceivesTheEncodedTarget) {
  Recorder seen;
  TestServer server(answer_each([&seen](const RawRequest& r) {
    seen.add(r);
    return http_answer(204, {}, "");
  }));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string url;
    std::string target;
  };
  const Case cases[] = {
      {base + "/echo?q=a b", "/echo?q=a%20b"},
      {base + "/a b/c ", "/a%20b/c"},
      {"\t" + base + "/x\ty", "/xy"},
      {base + "/caf\xc3\xa9?q=\"it's\"", "/caf%C3%A9?q=%22it%27s%22"},
      {base + "?q=1", "/?q=1"},
  };
  HttpClient client(executor());
  // Each twice: the second time the normalized URL is one the thread has seen pass.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      Fetched got = run(fetch(client, request_to(c.url)));
      ASSERT_TRUE(got.ok) << c.url << ": " << (got.error ? got.error->text() : got.body_error);
      EXPECT_EQ(got.status, 204u);
      EXPECT_EQ(seen.all().back().target, c.target) << c.url;
    }
  }
}

TEST_F(ClientTest, ErrorsNameTheUrlAsSent) {
  HttpClient client(executor());
  Fetched bad_host = run(fetch(client, request_to("http://exa mple/a b")));
  ASSERT_TRUE(bad_host.error);
  EXPECT_EQ(bad_host.error->kind, ClientErrorKind::Builder);
  EXPECT_THAT(bad_host.error->text(),
              ::testing::StartsWith("builder error for url (http://exa mple/a%20b): invalid URL"));
}

}  // namespace
}  // namespace vireon::http_client::testing
