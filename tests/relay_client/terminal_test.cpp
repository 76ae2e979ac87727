// The subdomain prompt and the eviction notice on a terminal made of pipes.
#include <gtest/gtest.h>

#include <string>

#include "client/eviction_notice.hpp"
#include "client_runtime.hpp"
#include "client/subdomain_prompt.hpp"

namespace {

using namespace vireon::relay;
using vireon::relay::test::PipeTerminal;

const char* kPrompt = "\nAvailable subdomains:\n  [1] alpha\n  [2] *.team\nPick a subdomain (number or name): ";

TEST(SubdomainOffer, SingleConcreteNameIsTakenSilently) {
  PipeTerminal t("ignored\n");
  auto pick = answer_subdomain_offer({"alpha"}, t.terminal());
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(*pick, "alpha");
  EXPECT_EQ(t.output(), "");
  EXPECT_EQ(t.rest_of_input(), "ignored\n");
}

TEST(SubdomainOffer, EmptyOfferFails) {
  PipeTerminal t("");
  auto pick = answer_subdomain_offer({}, t.terminal());
  ASSERT_FALSE(pick.has_value());
  EXPECT_EQ(pick.error(), "No subdomains available for this token");
}

TEST(SubdomainOffer, PromptsAndReadsOneLine) {
  struct Case {
    std::string input;
    std::string pick;
  };
  const Case cases[] = {{"1\nnext\n", "alpha"}, {"  +1 \n", "alpha"}, {"beta\n", "beta"},
                        {"3\n", "3"},           {"\n", ""},           {"", ""},
                        {"tail-without-newline", "tail-without-newline"}};
  for (const auto& c : cases) {
    PipeTerminal t(c.input);
    auto pick = answer_subdomain_offer({"alpha", "*.team"}, t.terminal());
    ASSERT_TRUE(pick.has_value()) << c.input;
    EXPECT_EQ(*pick, c.pick) << c.input;
    EXPECT_EQ(t.output(), kPrompt);
  }
  // Only the first line is consumed.
  PipeTerminal t("1\nnext\n");
  ASSERT_TRUE(answer_subdomain_offer({"alpha", "*.team"}, t.terminal()).has_value());
  EXPECT_EQ(t.rest_of_input(), "next\n");
}

TEST(SubdomainOffer, SingleWildcardPrompts) {
  PipeTerminal t("1\n");
  auto pick = answer_subdomain_offer({"*.team"}, t.terminal());
  ASSERT_FALSE(pick.has_value());
  EXPECT_EQ(pick.error(), "'*.team' is a wildcard pattern - enter a concrete subdomain name instead");
  EXPECT_EQ(t.output(), "\nAvailable subdomains:\n  [1] *.team\nPick a subdomain (number or name): ");
}

TEST(SubdomainOffer, InputFailures) {
  PipeTerminal bad("\xff\xfe\n");
  auto pick = answer_subdomain_offer({"a", "b"}, bad.terminal());
  ASSERT_FALSE(pick.has_value());
  EXPECT_EQ(pick.error(), "Failed to read input: stream did not contain valid UTF-8");

  PipeTerminal closed("");
  Terminal term = closed.terminal();
  term.input_fd = 1000;  // not an open descriptor
  auto failed = answer_subdomain_offer({"a", "b"}, term);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to read input: Bad file descriptor (os error 9)");
}

TEST(EvictionNotice, ColoursOnlyTheWord) {
  EXPECT_EQ(eviction_notice("maintenance", false), "  evicted tunnel evicted: maintenance\n");
  EXPECT_EQ(eviction_notice("", false), "  evicted tunnel evicted: \n");
  EXPECT_EQ(eviction_notice("x", true), "  \x1b[33mevicted\x1b[0m tunnel evicted: x\n");
  PipeTerminal t("");
  print_eviction_notice(t.terminal(true), "r");
  EXPECT_EQ(t.output(), "  \x1b[33mevicted\x1b[0m tunnel evicted: r\n");
}

TEST(EvictionNotice, NoColorTurnsColoursOff) {
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(process_terminal().colours);
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(process_terminal().colours);
  ::unsetenv("NO_COLOR");
  EXPECT_TRUE(process_terminal().colours);
}

}  // namespace
