#include <gtest/gtest.h>

#include <string>

#include "storage/slug.hpp"

namespace vireon::storage {
namespace {

struct SlugCase {
  std::string name;
  std::string slug;
};

class SafeSlug : public ::testing::TestWithParam<SlugCase> {};

TEST_P(SafeSlug, Table) { EXPECT_EQ(safe_slug(GetParam().name), GetParam().slug) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(Cases, SafeSlug,
                         ::testing::Values(SlugCase{"My Test #1", "my-test-1"}, SlugCase{"__init__", "init"},
                                           SlugCase{"a - b", "a-b"}, SlugCase{"a_-b", "a_b"}, SlugCase{"a-_b", "a-b"},
                                           SlugCase{"x--y", "x-y"}, SlugCase{"Ünïcode", "ncode"},
                                           SlugCase{"!!!", "untitled"}, SlugCase{"", "untitled"},
                                           SlugCase{"  lead", "lead"}, SlugCase{"tab\there", "tab-here"},
                                           SlugCase{"a\nb\fc\rd", "a-b-c-d"}, SlugCase{"a\vb", "ab"},
                                           SlugCase{"a\xC2\xA0"
                                                    "b",
                                                    "ab"},                  // no-break space is dropped
                                           SlugCase{"a\xC2\xA0 b", "a-b"},  // the mark stays off across it
                                           SlugCase{"a- b", "a-b"}, SlugCase{"trail -_", "trail"},
                                           SlugCase{"login-flow", "login-flow"}, SlugCase{"..", "untitled"},
                                           SlugCase{"a/b", "ab"}, SlugCase{std::string(70, 'A'), std::string(64, 'a')},
                                           SlugCase{std::string(64, 'b') + "-x", std::string(64, 'b')},
                                           SlugCase{std::string(63, 'c') + "-x", std::string(63, 'c')},
                                           SlugCase{std::string(65, 'd'), std::string(64, 'd')}));

}  // namespace
}  // namespace vireon::storage
