/*
 * Tests raise_descriptor_limit, which reads the open-file limits through injected calls, asks for
 * a higher soft limit and returns the soft limit in force afterwards. A played system answers the
 * get, set and ceiling calls from its fields and records each request. Each case therefore checks
 * both the result and the order of soft limits asked for. A last test runs the function against
 * this process's real RLIMIT_NOFILE.
 */
#include "main/descriptor_limit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using vireon::main::DescriptorLimitCalls;
using vireon::main::DescriptorLimits;
using vireon::main::raise_descriptor_limit;

namespace {

constexpr rlim_t kUnlimited = RLIM_INFINITY;

struct LimitCase {
  std::string name;
  rlim_t soft;
  rlim_t hard;
  std::optional<rlim_t> ceiling;  // none: the hard limit is the only bound (Linux)
  std::vector<rlim_t> refused;    // soft limits the played system refuses
  rlim_t result;
  std::vector<rlim_t> asked;  // soft limits asked for, in order
};

// A system with the given limits that records what is asked of it.
struct PlayedSystem {
  DescriptorLimits limits;
  std::optional<rlim_t> ceiling;
  std::vector<rlim_t> refused;
  std::vector<DescriptorLimits> asked;

  DescriptorLimitCalls calls() {
    DescriptorLimitCalls c;
    c.get = [this] { return std::optional<DescriptorLimits>(limits); };
    // Each request is recorded before it is decided, so refused attempts still appear in asked. A
    // refused soft value leaves limits unchanged.
    c.set = [this](const DescriptorLimits& wanted) {
      asked.push_back(wanted);
      if (std::find(refused.begin(), refused.end(), wanted.soft) != refused.end()) return false;
      limits = wanted;
      return true;
    };
    c.ceiling = [this] { return ceiling; };
    return c;
  }
};

}  // namespace

TEST(DescriptorLimit, ChoiceOfTheSoftLimit) {
  // For example, the second row has an unlimited hard limit that is refused, so a retry at 65536
  // is accepted and returned. When a ceiling is given, the lower of the ceiling and the hard limit
  // is asked for instead, a refusal brings no 65536 retry, and a soft limit already above it is
  // left alone.
  const std::vector<LimitCase> cases = {
      {"hard limit taken", 1024, 1048576, std::nullopt, {}, 1048576, {1048576}},
      {"unlimited hard refused, 65536 taken", 1024, kUnlimited, std::nullopt, {kUnlimited}, 65536, {kUnlimited, 65536}},
      {"both refused, the old stays", 1024, kUnlimited, std::nullopt, {kUnlimited, 65536}, 1024, {kUnlimited, 65536}},
      {"already at the hard limit", 4096, 4096, std::nullopt, {}, 4096, {}},
      {"refused hard below 65536, no retry", 1024, 4096, std::nullopt, {4096}, 1024, {4096}},
      {"refused hard, old above 65536 stays", 100000, kUnlimited, std::nullopt, {kUnlimited}, 100000, {kUnlimited}},
      {"unlimited hard, the ceiling taken", 256, kUnlimited, 10240, {}, 10240, {10240}},
      {"hard below the ceiling", 256, 2048, 10240, {}, 2048, {2048}},
      {"ceiling equal to the hard limit", 256, 24576, 24576, {}, 24576, {24576}},
      {"soft above the ceiling is not lowered", 20000, kUnlimited, 10240, {}, 20000, {}},
      {"ceiling refused, the old stays, no 65536", 256, kUnlimited, 10240, {10240}, 256, {10240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedSystem system{{c.soft, c.hard}, c.ceiling, c.refused, {}};
    EXPECT_EQ(raise_descriptor_limit(system.calls()), c.result);
    std::vector<rlim_t> asked;
    for (const auto& a : system.asked) {
      asked.push_back(a.soft);
      EXPECT_EQ(a.hard, c.hard) << "the hard limit is kept";
    }
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(DescriptorLimit, UnreadableLimitsAreLeftAlone) {
  bool set_called = false;
  DescriptorLimitCalls calls;
  calls.get = [] { return std::optional<DescriptorLimits>(); };
  // The assignment yields true, so a set call that did run would also report success.
  calls.set = [&](const DescriptorLimits&) { return set_called = true; };
  calls.ceiling = [] { return std::optional<rlim_t>(); };
  EXPECT_EQ(raise_descriptor_limit(calls), std::nullopt);
  EXPECT_FALSE(set_called);
}

TEST(DescriptorLimit, ThisProcessIsRaisedThroughTheSystemCalls) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  auto result = raise_descriptor_limit(vireon::main::system_descriptor_calls());
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ASSERT_TRUE(result.has_value());
  // The result is the soft limit in force afterwards, which is never below the old one, and the
  // hard limit stays as it was.
  EXPECT_EQ(*result, after.rlim_cur);
  EXPECT_GE(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}
