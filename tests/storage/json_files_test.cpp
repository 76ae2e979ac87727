/*
 * Tests the JSON file store. list_json_files lists the .json entries of a directory as names
 * without the extension, with size and modification time, newest first. read_json_file and
 * write_json_pretty round-trip a document in sorted pretty form. remove_file_if_exists treats a
 * missing file as removed. directory_order lets the listing test predict ties, which keep the
 * directory's own order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dirent.h>

#include "storage/json_files.hpp"
#include "tests/storage/test_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vireon::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::set_mtime;
using testing::write_text;

std::vector<std::string> names(const std::vector<JsonFileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// The order in which the directory itself gives these names.
std::vector<std::string> directory_order(const fs::path& dir, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (auto* e = ::readdir(d)) {
    for (const auto& w : wanted)
      if (w + ".json" == e->d_name) out.push_back(w);
  }
  ::closedir(d);
  return out;
}

TEST(ListJsonFiles, ExtensionRuleKindsAndOrder) {
  vireon::testing::TempDir tmp;
  const auto& d = tmp.path();
  // The extension match is case-sensitive and needs a non-empty stem: x.JSON, .json, notes.txt and
  // archive.json.bak are left out, while a.b.json lists as a.b.
  for (const char* n : {"a.json", "b.json", "notes.txt", "x.JSON", ".json", "archive.json.bak", "a.b.json"})
    write_text(d / n, "{}");
  write_text(d / "big.json", std::string(1000, ' ') + "{}");
  // The sub.json directory and the dangling link are listed too, so entries are not filtered by
  // kind.
  fs::create_directory(d / "sub.json");
  fs::create_symlink("missing-target", d / "link.json");  // kept, not followed
  set_mtime(d / "a.json", 2000);
  // This gives 3000 s plus 999'999'999 ns, which lists as 3'000'999 ms, so sub-millisecond time is
  // truncated.
  set_mtime(d / "b.json", 3000, 999'999'999);
  set_mtime(d / "a.b.json", 1000);
  set_mtime(d / "big.json", 1000);
  set_mtime(d / "sub.json", 500);
  set_mtime(d / "link.json", -100);

  auto listed = list_json_files(d);
  ASSERT_TRUE(listed) << listed.error().text();
  // a.b and big share an mtime of 1000 s, so their order is the order readdir gives.
  auto same_time = directory_order(d, {"a.b", "big"});
  std::vector<std::string> want{"b", "a", same_time[0], same_time[1], "sub", "link"};
  EXPECT_EQ(names(*listed), want);
  const auto& b = (*listed)[0];
  EXPECT_EQ(b.modified_ms, static_cast<json::Uint128>(3'000'999));
  EXPECT_EQ(b.size, 2u);
  for (const auto& e : *listed) {
    if (e.name == "big") {
      EXPECT_EQ(e.size, 1002u);
    }
    if (e.name == "link") {
      // The link's own size is listed, the length of its target text, since the link is not
      // followed.
      EXPECT_EQ(e.size, std::string("missing-target").size());
      // A time before 1970 lists as 0.
      EXPECT_EQ(e.modified_ms, 0u);  // before 1970
    }
  }
}

// A missing directory lists as empty; a file in its place gives ENOTDIR.
TEST(ListJsonFiles, MissingDirectoryIsEmptyAndAPlainFileFails) {
  vireon::testing::TempDir tmp;
  auto missing = list_json_files(tmp.path() / "nope");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  write_text(tmp.path() / "file", "x");
  auto plain = list_json_files(tmp.path() / "file");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().text(), "Not a directory (os error 20)");
}

// A name whose bytes are not UTF-8 is left out instead of failing the listing.
TEST(ListJsonFiles, NonUtf8NamesAreSkipped) {
  vireon::testing::TempDir tmp;
  write_text(tmp.path() / "ok.json", "1");
  write_text(tmp.path() / "bad\xFF.json", "1");
  auto listed = list_json_files(tmp.path());
  ASSERT_TRUE(listed);
  EXPECT_EQ(names(*listed), std::vector<std::string>{"ok"});
}

// Output sorts keys (E before a) and indents by two spaces. Numbers written with a fraction or
// exponent stay floats (1e2 becomes 100.0, 2.50 becomes 2.5, 1.0 stays 1.0), and -0 becomes 0. é
// stays raw and U+0001 is escaped. The repeated key b keeps its last value, the array.
TEST(JsonDocuments, StoredAsTheWriterSpellsThem) {
  vireon::testing::TempDir tmp;
  auto file = tmp.path() / "d" / "doc.json";
  write_text(tmp.path() / "in.json", R"({"b":1,"a":{"d":2.50,"c":1e2},"b":[1.0,-0,"é\u0001"],"E":{}})");
  auto doc = read_json_file(tmp.path() / "in.json");
  ASSERT_TRUE(doc) << doc.error().text();
  ASSERT_TRUE(write_json_pretty(file, *doc));
  EXPECT_EQ(read_text(file),
            "{\n  \"E\": {},\n  \"a\": {\n    \"c\": 100.0,\n    \"d\": 2.5\n  },\n  \"b\": [\n    1.0,\n    0,\n"
            "    \"é\\u0001\"\n  ]\n}");
}

TEST(JsonDocuments, ReadFailures) {
  vireon::testing::TempDir tmp;
  struct Case {
    const char* content;
    const char* suffix;
  } cases[] = {
      {"", " at line 1 column 0"},
      {"\xEF\xBB\xBF{}", " at line 1 column 1"},
      {"{}\n x", " at line 2 column 2"},
      {"not json", " at line 1 column 2"},
  };
  for (const auto& c : cases) {
    write_text(tmp.path() / "f.json", c.content);
    auto r = read_json_file(tmp.path() / "f.json");
    ASSERT_FALSE(r) << c.content;
    EXPECT_FALSE(r.error().is_os());
    EXPECT_TRUE(r.error().text().ends_with(c.suffix)) << r.error().text();
  }
  auto missing = read_json_file(tmp.path() / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  // Reading a directory gives EISDIR.
  auto dir = read_json_file(tmp.path());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text(), "Is a directory (os error 21)");
}

// Removing the same file twice succeeds both times; a directory is refused with an OS error.
TEST(RemoveFileIfExists, GoneCountsAsRemovedADirectoryFails) {
  vireon::testing::TempDir tmp;
  write_text(tmp.path() / "x.json", "1");
  EXPECT_TRUE(remove_file_if_exists(tmp.path() / "x.json"));
  EXPECT_FALSE(fs::exists(tmp.path() / "x.json"));
  EXPECT_TRUE(remove_file_if_exists(tmp.path() / "x.json"));
  auto s = remove_file_if_exists(tmp.path());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().is_os());
}

}  // namespace
}  // namespace vireon::storage
