/*
 * Tests the embedded assets: the file table's order, the page shell and its hashes, content types
 * picked by extension, and ui_fallback, which serves the named file or else the page shell.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "assets/asset_lookup.hpp"
#include "assets/embedded_files.hpp"
#include "assets/mime_types.hpp"

using namespace vireon::assets;

namespace {

// The first embedded file other than the page shell, to look up by its own name.
const EmbeddedFile* some_asset() {
  // Returns null when the shell is the only embedded file; the test that uses it skips in that
  // case.
  for (const auto& f : embedded_files())
    if (f.path != "index.html") return &f;
  return nullptr;
}

// Assumes index.html exists, which the first test asserts.
std::string_view shell_bytes() { return asset_lookup("index.html")->body; }

}  // namespace

TEST(EmbeddedFiles, TableIsSortedAndHoldsThePageShell) {
  auto files = embedded_files();
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                             [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; }));
  auto shell = asset_lookup("index.html");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->content_type, "text/html");
  EXPECT_NE(shell->body.find("<html"), std::string_view::npos);
  // Each hash is 64 characters long, the length of a SHA-256 digest written in hex.
  for (const auto& f : files) EXPECT_EQ(f.sha256.size(), 64u) << f.path;
}

TEST(MimeTypes, ByExtensionIgnoringCase) {
  struct Case {
    std::string_view path, type;
  } cases[] = {
      {"assets/index-CdVu9ti1.js", "text/javascript"},
      {"assets/index-tZVXWiHG.css", "text/css"},
      {"index.html", "text/html"},
      {"duzodidodi.png", "image/png"},
      {"A.PNG", "image/png"},
      {"icon.svg", "image/svg+xml"},
      {"noextension", "application/octet-stream"},
      {"file.unknownext", "application/octet-stream"},
      {"dir.js/file", "application/octet-stream"},
  };
  // A dot inside a directory name, as in dir.js/file, gives no extension. Upper-case extensions
  // such as A.PNG still match.
  for (const auto& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.type) << c.path;
}

TEST(UiFallback, PathsThatNameNoFileGetThePageShell) {
  // Includes an encoded dot, an upper-case directory, an empty target and a root path with a
  // query; each gets status 200 and the shell.
  const char* targets[] = {"/", "", "/some/page", "/api/nothing", "/ASSETS/", "/index%2Ehtml", "/?x=1"};
  for (auto t : targets) {
    auto a = ui_fallback(t);
    EXPECT_EQ(a.status, 200u) << t;
    EXPECT_EQ(a.content_type, "text/html") << t;
    EXPECT_EQ(a.body, shell_bytes()) << t;
  }
}

TEST(UiFallback, FilesFoundWithLeadingSlashesQueryAndBackslashes) {
  const auto* f = some_asset();
  if (!f) GTEST_SKIP() << "only the page shell is embedded";
  std::string path(f->path);
  std::string backslashed = path;
  // Backslashes are accepted as path separators, like leading slashes and a query.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::string upper = path;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  for (const std::string& t : {"/" + path, "///" + path, "/" + path + "?v=2", "/" + backslashed}) {
    auto a = ui_fallback(t);
    EXPECT_EQ(a.body, f->bytes) << t;
    EXPECT_EQ(a.content_type, mime_type_for_path(path)) << t;
  }
  // An upper-cased name finds no file, so the shell comes back. The check is skipped when
  // upper-casing changes nothing.
  if (upper != path) {
    EXPECT_EQ(ui_fallback("/" + upper).body, shell_bytes());
  }
}
