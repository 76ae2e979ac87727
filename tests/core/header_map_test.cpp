/*
 * Checks HeaderMap against a table of cases, each a list of append, insert, erase and clear calls
 * with the pairs expected afterwards. One parameterized test applies the calls in order to a fresh
 * map. It then checks the result five ways: pairs(), size() and empty(), a first()/next() walk,
 * lookups by the upper-cased name, and lookups of every name the calls touched, even ones no
 * longer present. It ends by checking that a copy can be changed without affecting the original.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/header_map.hpp"

namespace vireon {
namespace {

// One change to a map.
struct Op {
  // The kind picks which HeaderMap method is called; clear uses neither name nor value, and erase
  // uses only the name.
  enum Kind { append, insert, erase, clear } kind;
  std::string name;
  std::string value;
};

struct MapCase {
  const char* name;
  std::vector<Op> ops;
  // Expected names are lower case, whatever case the calls used.
  std::vector<HeaderPair> pairs;  // in iteration order
};
// Lets GoogleTest print a failing case by its name rather than by its raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class HeaderMapTable : public ::testing::TestWithParam<MapCase> {};

// Names in the order of their first appearance (lower case), the values of one name together in
// the order they came, whatever mix of changes led there; the lookups agree with the walk.
TEST_P(HeaderMapTable, IteratesAndLooksUpAsChanged) {
  const auto& c = GetParam();
  HeaderMap m;
  for (const auto& op : c.ops) {
    switch (op.kind) {
      case Op::append: m.append(op.name, op.value); break;
      case Op::insert: m.insert(op.name, op.value); break;
      case Op::erase: m.erase(op.name); break;
      case Op::clear: m.clear(); break;
    }
  }
  EXPECT_EQ(m.pairs(), c.pairs);
  EXPECT_EQ(m.size(), c.pairs.size());
  EXPECT_EQ(m.empty(), c.pairs.empty());
  std::vector<HeaderPair> walked;
  // The first()/next() walk runs until npos and must produce exactly the sequence that pairs()
  // gives.
  for (auto at = m.first(); at != HeaderMap::npos; at = m.next(at))
    walked.push_back({std::string(m.name_at(at)), std::string(m.value_at(at))});
  EXPECT_EQ(walked, c.pairs);
  for (const auto& p : c.pairs) {
    std::vector<std::string_view> values;
    // Collects every expected value of the name in order, so get must give the first and get_all
    // all of them; in the grouped case "a" gives {"1","2","3"}.
    for (const auto& q : c.pairs)
      if (q.name == p.name) values.push_back(q.value);
    std::string upper = p.name;
    // Stored names are lower case, so looking them up in upper case shows that lookup ignores
    // case.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(m.contains(upper)) << p.name;
    EXPECT_EQ(m.get(upper), values.front()) << p.name;
    EXPECT_EQ(m.get_all(p.name), values) << p.name;
  }
  // This also covers names that were erased or never added, such as "missing", for which contains,
  // get and get_all must all report nothing.
  for (const auto& op : c.ops) {
    bool present = false;
    for (const auto& p : c.pairs) present = present || iequals_ascii(p.name, op.name);
    EXPECT_EQ(m.contains(op.name), present) << op.name;
    if (!present) {
      EXPECT_FALSE(m.get(op.name)) << op.name;
      EXPECT_TRUE(m.get_all(op.name).empty()) << op.name;
    }
  }
  // A copy is the same map and changes on its own.
  HeaderMap copy = m;
  // Appending to the copy must leave the original's pairs untouched, so the two do not share
  // storage.
  copy.append("x-copy", "1");
  EXPECT_EQ(m.pairs(), c.pairs);
  EXPECT_EQ(copy.size(), c.pairs.size() + 1);
}

// Cases are named after their name field. They expect insert to replace every value of a name at
// its first position, and a name added after an erase to go last.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderMapTable,
    ::testing::Values(
        MapCase{"empty", {}, {}},
        MapCase{"names_lowered_case_ignored",
                {{Op::append, "Content-Type", "application/json"}, {Op::append, "X-A", "1"}, {Op::append, "x-a", "2"}},
                {{"content-type", "application/json"}, {"x-a", "1"}, {"x-a", "2"}}},
        MapCase{"repeats_grouped_by_first_appearance",
                {{Op::append, "a", "1"},
                 {Op::append, "b", "1"},
                 {Op::append, "A", "2"},
                 {Op::append, "c", "1"},
                 {Op::append, "b", "2"},
                 {Op::append, "a", "3"}},
                {{"a", "1"}, {"a", "2"}, {"a", "3"}, {"b", "1"}, {"b", "2"}, {"c", "1"}}},
        MapCase{"insert_replaces_every_value_in_place",
                {{Op::append, "a", "1"},
                 {Op::append, "b", "1"},
                 {Op::append, "a", "2"},
                 {Op::insert, "A", "new"},
                 {Op::append, "a", "after"}},
                {{"a", "new"}, {"a", "after"}, {"b", "1"}}},
        MapCase{"insert_of_a_new_name_goes_last",
                {{Op::append, "a", "1"}, {Op::insert, "b", "2"}, {Op::insert, "b", "3"}},
                {{"a", "1"}, {"b", "3"}}},
        MapCase{"erase_drops_every_value_and_a_new_one_goes_last",
                {{Op::append, "a", "1"},
                 {Op::append, "b", "1"},
                 {Op::append, "a", "2"},
                 {Op::erase, "A", ""},
                 {Op::erase, "missing", ""},
                 {Op::append, "a", "3"}},
                {{"b", "1"}, {"a", "3"}}},
        MapCase{"erase_all",
                {{Op::append, "a", "1"}, {Op::append, "b", "1"}, {Op::erase, "b", ""}, {Op::erase, "a", ""}},
                {}},
        MapCase{
            "clear_then_reuse", {{Op::append, "a", "1"}, {Op::clear, "", ""}, {Op::append, "b", "2"}}, {{"b", "2"}}},
        MapCase{"values_kept_as_received",
                {{Op::append, "x-bytes", std::string("a\0\xff b ", 6)}, {Op::append, "x-empty", ""}},
                {{"x-bytes", std::string("a\0\xff b ", 6)}, {"x-empty", ""}}},
        MapCase{"many_names_and_long_values",
                [] {
                  std::vector<Op> ops;
                  // Names repeat every 20 steps, so each name gets two values; x-3 gets 100 'd'
                  // from i=3 and 100 'x' from i=23, since 'a' + 23 % 26 is 'x'.
                  for (int i = 0; i < 40; ++i)
                    ops.push_back({Op::append, "x-" + std::to_string(i % 20), std::string(100, char('a' + i % 26))});
                  return ops;
                }(),
                [] {
                  std::vector<HeaderPair> pairs;
                  // Expected order is x-0 through x-19, by first appearance, each with its value
                  // from step n and then from step n+20.
                  for (int n = 0; n < 20; ++n)
                    for (int i : {n, n + 20})
                      pairs.push_back({"x-" + std::to_string(n), std::string(100, char('a' + i % 26))});
                  return pairs;
                }()}),
    [](const ::testing::TestParamInfo<MapCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vireon
