#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "json/write.hpp"
#include "storage/store.hpp"
#include "storage/summary.hpp"
#include "tests/storage/test_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace vireon::storage {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::write_text;

TEST(StoreSteps, ListingSummarisesUnreadableDocumentsFromNull) {
  vireon::testing::TempDir tmp;
  write_text(tmp.path() / "good.json", R"({"k":1})");
  write_text(tmp.path() / "bad.json", "{");
  fs::create_directory(tmp.path() / "sub.json");
  set_mtime(tmp.path() / "good.json", 300);
  set_mtime(tmp.path() / "bad.json", 200);
  set_mtime(tmp.path() / "sub.json", 100);
  std::vector<std::string> seen;
  auto s = for_each_stored_document(tmp.path(), [&](const JsonFileEntry& e, nlohmann::json&& doc) {
    seen.push_back(e.name + "=" + json::dump(doc));
  });
  ASSERT_TRUE(s);
  EXPECT_EQ(seen, (std::vector<std::string>{"good={\"k\":1}", "bad=null", "sub=null"}));

  write_text(tmp.path() / "plain", "");
  auto f = for_each_stored_document(tmp.path() / "plain", [](const JsonFileEntry&, nlohmann::json&&) {});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind, StoreError::Kind::Internal);
  EXPECT_EQ(f.error().message, "Not a directory (os error 20)");
}

TEST(StoreSteps, ReadSaveDelete) {
  vireon::testing::TempDir tmp;
  auto path = tmp.path() / "store" / "item.json";
  auto missing = read_stored_document(path, "item `item` not found");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StoreError::Kind::NotFound);
  EXPECT_EQ(missing.error().message, "item `item` not found");

  auto entry = save_stored_document(path, "item", nlohmann::json::parse(R"({"b":2,"a":1})"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "item");
  EXPECT_EQ(entry->size, std::string("{\n  \"a\": 1,\n  \"b\": 2\n}").size());
  auto back = read_stored_document(path, "x");
  ASSERT_TRUE(back);
  EXPECT_EQ(json::dump(*back), R"({"a":1,"b":2})");

  write_text(path, "[1,");
  auto damaged = read_stored_document(path, "x");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind, StoreError::Kind::Internal);
  EXPECT_TRUE(damaged.error().message.ends_with(" at line 1 column 3")) << damaged.error().message;

  EXPECT_TRUE(delete_stored_document(path));
  EXPECT_TRUE(delete_stored_document(path));
  EXPECT_FALSE(delete_stored_document(tmp.path() / "store"));
}

// Saves and reads of one item while another thread deletes it: a read finds the document or not
// at all, and a save that went through is reported with the entry of what it wrote, never as failed
// because the item was removed just after.
TEST(StoreSteps, ConcurrentDeletionNeverFailsAReadOrASave) {
  vireon::testing::TempDir tmp;
  auto path = tmp.path() / "item.json";
  const auto doc = nlohmann::json::parse(R"({"k":"v"})");
  const auto size = std::string("{\n  \"k\": \"v\"\n}").size();
  std::atomic<bool> done{false};
  std::jthread deleter([&] {
    while (!done) (void)delete_stored_document(path);
  });
  int saves = 0, found = 0, missing = 0;
  std::map<std::string, int> failures;  // what went wrong -> how often
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < deadline) {
    auto entry = save_stored_document(path, "item", doc);
    if (!entry) ++failures["save: " + entry.error().message];
    else if (entry->size != size) ++failures["save reported size " + std::to_string(entry->size)];
    else ++saves;
    auto read = read_stored_document(path, "item `item` not found");
    if (read) ++found;
    else if (read.error().kind == StoreError::Kind::NotFound) ++missing;
    else ++failures["read: " + read.error().message];
  }
  done = true;
  EXPECT_EQ(failures, (std::map<std::string, int>{}));
  EXPECT_GT(saves, 0);
  EXPECT_GT(found + missing, 0);
}

TEST(Summary, TypedMembersAndPointers) {
  auto doc = nlohmann::json::parse(
      R"({"s":"x","n":3,"neg":-1,"f":3.0,"digits":"12","o":{"z":1,"a":[{"k":"v"}]},"arr":["q"],"t~/":"esc"})");
  struct Case {
    const char* pointer;
    const char* text;
    const char* number;
  } cases[] = {
      {"/s", "\"x\"", "null"},       {"/n", "null", "3"},           {"/neg", "null", "null"},
      {"/f", "null", "null"},        {"/digits", "\"12\"", "null"}, {"/o/a/0/k", "\"v\"", "null"},
      {"/o/a/00/k", "null", "null"}, {"/arr/name", "null", "null"}, {"/missing", "null", "null"},
      {"/t~0~1", "\"esc\"", "null"}, {"/s/x", "null", "null"},
  };
  for (const auto& c : cases) {
    json::Writer t, n;
    t.value(text_of(find_pointer(doc, c.pointer)));
    n.value(unsigned_of(find_pointer(doc, c.pointer)));
    EXPECT_EQ(t.str(), c.text) << c.pointer;
    EXPECT_EQ(n.str(), c.number) << c.pointer;
  }
  EXPECT_EQ(top_member(nlohmann::json::array(), "s"), nullptr);
  json::Writer any;
  any.begin_array().document(take_member(doc, "o")).document(take_member(doc, "none")).end_array();
  EXPECT_EQ(any.str(), R"([{"a":[{"k":"v"}],"z":1},null])");
  auto not_object = nlohmann::json::array({1});
  EXPECT_TRUE(take_member(not_object, "o").is_null());

  json::Writer head;
  head.begin_object();
  write_summary_head(head, "id", JsonFileEntry{"r1", 12, static_cast<json::Uint128>(1714550000123)});
  head.end_object();
  EXPECT_EQ(head.str(), R"({"id":"r1","size":12,"modified_ms":1714550000123})");
}

}  // namespace
}  // namespace vireon::storage
