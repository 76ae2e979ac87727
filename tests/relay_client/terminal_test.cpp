// The subdomain prompt and the eviction notice on a terminal made of pipes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/eviction_notice.hpp"
#include "client/subdomain_prompt.hpp"
#include "client_runtime.hpp"
#include "tests/support/scoped_env.hpp"

namespace {

using namespace vireon::relay_client;
using vireon::relay_client::test::PipeTerminal;

const char* kPrompt = "\nAvailable subdomains:\n  [1] alpha\n  [2] *.team\nPick a subdomain (number or name): ";

// With a single concrete name, the name is returned without printing anything or reading input, so
// the piped text stays whole.
TEST(SubdomainOffer, SingleConcreteNameIsTakenSilently) {
  PipeTerminal t("ignored\n");
  auto pick = answer_subdomain_offer({"alpha"}, t.terminal());
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(*pick, "alpha");
  EXPECT_EQ(t.output(), "");
  EXPECT_EQ(t.rest_of_input(), "ignored\n");
}

// An empty offer is an error with this exact text, not an empty pick.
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
  // The answer is the first line with its blanks trimmed: "1" and "  +1 " both select alpha by
  // number. "3" is past the list and "beta" is not offered, yet both come back as typed. Empty
  // input or a bare newline gives an empty pick, and a last line without a newline is taken as it
  // stands.
  const Case cases[] = {{"1\nnext\n", "alpha"},
                        {"  +1 \n", "alpha"},
                        {"beta\n", "beta"},
                        {"3\n", "3"},
                        {"\n", ""},
                        {"", ""},
                        {"tail-without-newline", "tail-without-newline"}};
  for (const auto& c : cases) {
    PipeTerminal t(c.input);
    auto pick = answer_subdomain_offer({"alpha", "*.team"}, t.terminal());
    ASSERT_TRUE(pick.has_value()) << c.input;
    EXPECT_EQ(*pick, c.pick) << c.input;
    // The same prompt is printed for every input, including inputs that pick nothing.
    EXPECT_EQ(t.output(), kPrompt);
  }
  // Only the first line is consumed.
  PipeTerminal t("1\nnext\n");
  // Reading one answer leaves "next\n" unread in the pipe.
  ASSERT_TRUE(answer_subdomain_offer({"alpha", "*.team"}, t.terminal()).has_value());
  EXPECT_EQ(t.rest_of_input(), "next\n");
}

// A lone wildcard is not taken silently; it is listed and read, and choosing it fails because a
// pattern cannot be asked for as a name.
TEST(SubdomainOffer, SingleWildcardPrompts) {
  PipeTerminal t("1\n");
  auto pick = answer_subdomain_offer({"*.team"}, t.terminal());
  ASSERT_FALSE(pick.has_value());
  EXPECT_EQ(pick.error(), "'*.team' is a wildcard pattern - enter a concrete subdomain name instead");
  EXPECT_EQ(t.output(), "\nAvailable subdomains:\n  [1] *.team\nPick a subdomain (number or name): ");
}

TEST(SubdomainOffer, InputFailures) {
  // Bytes that are not valid UTF-8 make the read fail with this text instead of returning a pick.
  PipeTerminal bad("\xff\xfe\n");
  auto pick = answer_subdomain_offer({"a", "b"}, bad.terminal());
  ASSERT_FALSE(pick.has_value());
  EXPECT_EQ(pick.error(), "Failed to read input: stream did not contain valid UTF-8");

  PipeTerminal closed("");
  Terminal term = closed.terminal();
  // The error carries the operating system's message and code for an unusable descriptor, inside
  // the same read-failure prefix.
  term.input_fd = 1000;  // not an open descriptor
  auto failed = answer_subdomain_offer({"a", "b"}, term);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Failed to read input: Bad file descriptor (os error 9)");
}

// Without colour the notice is plain. With colour, only the word "evicted" is wrapped in the
// yellow escape and the reset. An empty reason still ends the line.
TEST(EvictionNotice, ColoursOnlyTheWord) {
  EXPECT_EQ(eviction_notice("maintenance", false), "  evicted tunnel evicted: maintenance\n");
  EXPECT_EQ(eviction_notice("", false), "  evicted tunnel evicted: \n");
  EXPECT_EQ(eviction_notice("x", true), "  \x1b[33mevicted\x1b[0m tunnel evicted: x\n");
  PipeTerminal t("");
  // terminal(true) gives a terminal that asks for colour, so the printed notice takes the coloured
  // form.
  print_eviction_notice(t.terminal(true), "r");
  EXPECT_EQ(t.output(), "  \x1b[33mevicted\x1b[0m tunnel evicted: r\n");
}

TEST(TerminalColours, EnvironmentAndTerminal) {
  struct Case {
    std::optional<std::string> no_color, clicolor_force, clicolor;
    bool terminal;
    bool colours;
  };
  // Each row gives NO_COLOR, CLICOLOR_FORCE, CLICOLOR, whether standard output is a terminal, and
  // the expected answer; nullopt stands for an unset variable.
  const auto unset = std::nullopt;
  const Case cases[] = {
      // Nothing set: colours exactly when standard output is a terminal.
      {unset, unset, unset, true, true},
      {unset, unset, unset, false, false},
      // CLICOLOR: "0" turns them off; any other value leaves the terminal to decide.
      {unset, unset, "0", true, false},
      {unset, unset, "1", true, true},
      {unset, unset, "1", false, false},
      {unset, unset, "", true, true},
      // CLICOLOR_FORCE: on even into a pipe and over CLICOLOR=0; "0" and empty do not force.
      {unset, "1", unset, false, true},
      {unset, "yes", "0", false, true},
      {unset, "0", unset, false, false},
      {unset, "0", unset, true, true},
      {unset, "", unset, false, false},
      // NO_COLOR not empty turns them off whatever else is set; empty counts as unset.
      {"1", unset, unset, true, false},
      {"1", "1", unset, false, false},
      {"1", "1", "1", true, false},
      {"", unset, unset, true, true},
      {"", "1", unset, false, true},
  };
  // The rows imply this precedence: a non-empty NO_COLOR wins, then a CLICOLOR_FORCE other than
  // "0" or empty, then CLICOLOR="0", then the terminal test. For example, CLICOLOR_FORCE=yes with
  // CLICOLOR=0 into a pipe still gives colours.
  for (const auto& c : cases) {
    ColourSettings s{c.no_color, c.clicolor_force, c.clicolor, c.terminal};
    EXPECT_EQ(terminal_colours(s), c.colours)
        << "NO_COLOR=" << c.no_color.value_or("(unset)") << " CLICOLOR_FORCE=" << c.clicolor_force.value_or("(unset)")
        << " CLICOLOR=" << c.clicolor.value_or("(unset)") << " terminal=" << c.terminal;
  }
}

TEST(TerminalColours, TheProcessTerminalReadsTheEnvironment) {
  // NO_COLOR and CLICOLOR are unset and CLICOLOR_FORCE is 1, so colours must be on whether or not
  // the test runs on a terminal.
  vireon::testing::ScopedEnv no_color("NO_COLOR", nullptr);
  vireon::testing::ScopedEnv force("CLICOLOR_FORCE", "1");
  vireon::testing::ScopedEnv clicolor("CLICOLOR", nullptr);
  // The terminal flag comes from isatty on standard output, so this holds under a pipe or a
  // console alike.
  EXPECT_EQ(process_colour_settings().stdout_is_terminal, ::isatty(STDOUT_FILENO) == 1);
  EXPECT_TRUE(process_terminal().colours);
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(process_terminal().colours);
}

}  // namespace
