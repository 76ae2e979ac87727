/*
 * Table test for tests_dir_from_args: the value after the first exact --tests-dir is taken from
 * any position, whatever it holds, and nothing is found when the flag is last, is joined with =,
 * or differs in case.
 */
#include <gtest/gtest.h>

#include "main/command_line.hpp"

using vireon::main::tests_dir_from_args;

TEST(CommandLine, TestsDirScanning) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  } cases[] = {
      {{"prog"}, std::nullopt},
      {{"prog", "--tests-dir", "/x/y"}, "/x/y"},
      {{"prog", "--help", "--tests-dir", "/x/y", "extra"}, "/x/y"},
      {{"prog", "--tests-dir", "/a", "--tests-dir", "/b"}, "/a"},
      {{"prog", "--tests-dir"}, std::nullopt},
      {{"prog", "--tests-dir", "--tests-dir"}, "--tests-dir"},
      {{"prog", "--tests-dir", ""}, ""},
      {{"prog", "--tests-dir=/x"}, std::nullopt},
      {{"prog", "--TESTS-DIR", "/x"}, std::nullopt},
      {{"--tests-dir", "/first"}, "/first"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets each argument so an empty one stays visible in a failure message.
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(tests_dir_from_args(c.args), c.expected) << shown;
  }
}
